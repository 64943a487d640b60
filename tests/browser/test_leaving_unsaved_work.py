"""The ways of leaving the product editor with unsaved work, in a real browser
(tests/browser/leaving.mjs): a header link, the browser's Back and the language switch ask first
and keep the edit when declined; a finished translation's review, kept on the server, is left
without asking and shows again on return; a save whose session
has ended keeps the edit as a draft in the browser across sign-in and reload, and restored it
saves; a save over a colleague's meanwhile is refused with their text shown, and the second
save writes. The database then holds what the page saved."""

import uuid

from conftest import ROOT, SCREENSHOTS, add_account, require_browser, run_browser_script, server_env
from openai_standin import completed

SCRIPT = ROOT / "tests" / "browser" / "leaving.mjs"
SECONDS = 120
PASSWORD = "Leaving2024page"
TAGS = ["translation_of_product_description", "translation_of_product_short_description",
        "translation_of_product_meta_description", "translation_of_product_meta_title",
        "translation_of_product_name", "translation_of_display_text_available_now",
        "translation_of_display_text_available_later", "translation_of_product_usage"]


def test_leaving_the_editor_with_unsaved_work_asks_or_keeps_a_draft(sample_database, start_server, openai,
                                                                    tmp_path):
    require_browser()
    openai.script(completed(["".join(f"<{t}><p>Polski tekst</p></{t}>" if "description" in t or "usage" in t
                                     else f"<{t}>Polski tekst</{t}>" for t in TAGS)]))
    server = start_server(env=server_env(sample_database, "browser-leaving-secret-3a1e", openai,
                                         TRANSLATION_JOBS_POLL_MS="100"))
    email = f"leaving-{uuid.uuid4().hex[:8]}@example.test"
    add_account(sample_database, email, PASSWORD, first_name="Lena", last_name="Edytor")

    SCREENSHOTS.mkdir(parents=True, exist_ok=True)
    run_browser_script(SCRIPT, server, tmp_path, SECONDS, EDITOR_EMAIL=email, PASSWORD=PASSWORD)

    rows = sample_database.query(
        "SELECT name, meta_title FROM ps_product_lang WHERE id_product = 3 AND id_shop = 1 AND id_lang = 1")
    # The restored draft, and the second save after the colleague's, which was shown first.
    assert rows == [{"name": "Kept through the sign-in", "meta_title": "My meta title"}], rows
