"""The glossary page in a real browser (tests/browser/glossary.mjs), against the server's own job
workers and the OpenAI stand-in: a person adds terms on the page (one translated, one kept as it
is), sees the server's refusals beside the field they concern, edits and deletes a third term,
and then reviews a job whose proposals keep one term and break the other: the review flags the
field that breaks it and shows the other clean, and an edit that gives the term settles the
flag. The database then holds the terms and what the review decided."""

import uuid

from conftest import (
    ROOT, SCREENSHOTS, add_account, fresh_screenshots, require_browser, run_browser_script,
    server_env)
from openai_standin import completed

SCRIPT = ROOT / "tests" / "browser" / "glossary.mjs"
SECONDS = 120
PASSWORD = "Glossary2024terms"
API_KEY = "sk-browser-glossary"
EN, PL = 1, 2
# A sample product without a Polish text.
PRODUCT = 3
NAME = "Brevando mug"
DESCRIPTION = '<p><a href="/mugs">A <b>mug</b></a> by Brevando</p>'
# The stand-in keeps both terms in the name, and gives the mug another word in the description.
ANSWER = {
    "translation_of_product_name": "Kubek Brevando",
    "translation_of_product_description": '<p><a href="/mugs"><b>Filiżanka</b></a> od Brevando</p>',
}
SETTLED = '<p><a href="/mugs"><b>Kubek</b></a> od Brevando</p>'


def answer(key, n, prompt):
    # The journey's one job asks for one item.
    return completed(["".join(f"<{tag}>{text}</{tag}>" for tag, text in ANSWER.items() if f"<{tag}>" in prompt)])


def test_terms_are_kept_on_the_page_and_the_review_flags_the_field_that_breaks_one(
        sample_database, start_server, standin, tmp_path):
    require_browser()
    run_journey(sample_database, start_server, standin(API_KEY), tmp_path)


def run_journey(database, start_server, openai, tmp_path):
    server = start_server(env=server_env(database, "browser-glossary-secret-5c21", openai, jobs=True,
                                         TRANSLATION_JOBS_BACKOFF_MS="50"))
    email = f"glossary-{uuid.uuid4().hex[:8]}@example.test"
    reviewer = add_account(database, email, PASSWORD, first_name="Olga", last_name="Słownik")
    database.execute("UPDATE ps_product_lang SET name = %s, description = %s WHERE id_product = %s "
                     "AND id_shop = 1 AND id_lang = %s", (NAME, DESCRIPTION, PRODUCT, EN))
    assert database.query("SELECT 1 FROM ps_product_lang WHERE id_product = %s AND id_lang = %s",
                          (PRODUCT, PL)) == []
    openai.script(answer)

    fresh_screenshots("glossary-*.png")
    run_browser_script(SCRIPT, server, tmp_path, SECONDS, EMAIL=email, PASSWORD=PASSWORD, PRODUCT=str(PRODUCT),
                       SETTLED=SETTLED)

    # The two terms the page kept, as it sent them; the third was edited, then deleted.
    terms = database.query("SELECT source_lang_id, target_lang_id, term, translation, do_not_translate, "
                           "case_sensitive, created_by FROM orvane_translation_glossary ORDER BY term")
    assert terms == [
        {"source_lang_id": EN, "target_lang_id": PL, "term": "Brevando", "translation": None,
         "do_not_translate": 1, "case_sensitive": 1, "created_by": reviewer},
        {"source_lang_id": EN, "target_lang_id": PL, "term": "mug", "translation": "kubek",
         "do_not_translate": 0, "case_sensitive": 0, "created_by": reviewer},
    ]
    # The job asked with both terms; the review took the edited description and left the name.
    prompts = [r.input for r in openai.recorded() if r.body]
    assert len(prompts) == 1
    assert NAME in prompts[0]
    assert prompts[0].endswith('Glossary:\n"Brevando" must stay "Brevando"\n"mug" \u2192 "kubek"')
    proposals = {p["field"]: p for p in database.query(
        "SELECT field, state, reviewed_by FROM orvane_translation_proposals ORDER BY id")}
    assert {f: (p["state"], p["reviewed_by"]) for f, p in proposals.items()} == {
        "name": ("rejected", reviewer), "description": ("accepted", reviewer)}
    row = database.query("SELECT name, description FROM ps_product_lang WHERE id_product = %s "
                         "AND id_shop = 1 AND id_lang = %s", (PRODUCT, PL))
    assert row == [{"name": "", "description": SETTLED}]

    shots = sorted(p.name for p in SCREENSHOTS.glob("glossary-*.png"))
    assert any("-tablet-review-flagged" in n for n in shots) and any("-laptop-terms" in n for n in shots), shots
