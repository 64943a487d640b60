"""The ways of leaving the product editor with unsaved work, in a real browser
(tests/browser/leaving.mjs): a header link, the browser's Back and the language switch ask first
and keep the edit when declined; a finished translation's review, kept on the server, is left
without asking and shows again on return; a save whose session
has ended keeps the edit as a draft in the browser across sign-in and reload, and restored it
saves; a save over a colleague's meanwhile is refused with their text shown, and the second
save writes. The database then holds what the page saved."""

import os
import shutil
import subprocess
import uuid
import warnings

from conftest import ROOT, chromium_path
from openai_standin import completed

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import crypt

SCRIPT = ROOT / "tests" / "browser" / "leaving.mjs"
SCREENSHOTS = ROOT / "build" / "screenshots"
ENTRY_PAGE = ROOT / "assets" / "public" / "dist" / "index.html"
SECONDS = 120
PASSWORD = "Leaving2024page"
API_KEY = "sk-browser-test"  # the key the stand-in of conftest.py expects
TAGS = ["translation_of_product_description", "translation_of_product_short_description",
        "translation_of_product_meta_description", "translation_of_product_meta_title",
        "translation_of_product_name", "translation_of_display_text_available_now",
        "translation_of_display_text_available_later", "translation_of_product_usage"]


def test_leaving_the_editor_with_unsaved_work_asks_or_keeps_a_draft(sample_database, start_server, openai,
                                                                    tmp_path):
    browser = chromium_path()
    assert browser, "chromium is not installed (scripts/install-deps.sh installs it)"
    assert shutil.which("node"), "node is not installed (scripts/install-deps.sh installs it)"
    assert b"/static/" in ENTRY_PAGE.read_bytes(), "the front end is not built: run scripts/frontend.sh"
    openai.script(completed(["".join(f"<{t}><p>Polski tekst</p></{t}>" if "description" in t or "usage" in t
                                     else f"<{t}>Polski tekst</{t}>" for t in TAGS)]))
    server = start_server(env={
        **sample_database.env(),
        "APP_BASE_URL": "http://127.0.0.1",
        "AUTH_JWT_SECRET": "browser-leaving-secret-3a1e",
        "AUTH_JWT_EXPIRATION": "900",
        "AUTH_REFRESH_EXPIRATION": "3600",
        "OPENAI_API_KEY": API_KEY,
        "OPENAI_BASE_URL": openai.base_url,
        "TRANSLATION_JOBS_POLL_MS": "100",
    })
    email = f"leaving-{uuid.uuid4().hex[:8]}@example.test"
    sample_database.execute(
        "INSERT INTO orvane_customers (email, password, first_name, last_name, is_active, email_verified) "
        "VALUES (%s, %s, 'Lena', 'Edytor', 1, 1)",
        (email, crypt.crypt(PASSWORD, crypt.mksalt(crypt.METHOD_BLOWFISH, rounds=1 << 4))))

    SCREENSHOTS.mkdir(parents=True, exist_ok=True)
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": str(tmp_path),
        "BREVANDO_URL": server.base,
        "SCREENSHOT_DIR": str(SCREENSHOTS),
        "CHROMIUM": browser,
        "EDITOR_EMAIL": email,
        "PASSWORD": PASSWORD,
        "JOURNEY_SECONDS": str(SECONDS),
    }
    # BREVANDO_API_ANSWERS=<folder> records the API's answers (see answers.mjs).
    if os.environ.get("BREVANDO_API_ANSWERS"):
        env["API_ANSWERS"] = os.environ["BREVANDO_API_ANSWERS"]
    try:
        run = subprocess.run(["node", str(SCRIPT)], env=env, cwd=tmp_path, capture_output=True, text=True,
                             timeout=SECONDS + 30)
    except subprocess.TimeoutExpired as err:
        raise AssertionError(f"the browser run hung:\n{err.stdout}\n{err.stderr}") from err
    print(run.stdout)
    assert run.returncode == 0, (
        f"the browser run failed:\n{run.stdout}\n{run.stderr}\n--- server log ---\n{server.stderr()[-4000:]}")

    rows = sample_database.query(
        "SELECT name, meta_title FROM ps_product_lang WHERE id_product = 3 AND id_shop = 1 AND id_lang = 1")
    # The restored draft, and the second save after the colleague's, which was shown first.
    assert rows == [{"name": "Kept through the sign-in", "meta_title": "My meta title"}], rows
