"""The product editor in a real browser (tests/browser/editor.mjs), against the server's own job
workers and the OpenAI stand-in: every text field counts against the shop table's limit and an
over-long name is refused beside the field with nothing lost; a product without a Polish row,
opened in Polish, is started empty once and translated from English once; the editor's own
Translate runs as a one-product job in review mode that goes on while the page is left, whose
accepted proposal is saved, and one that never comes is cancelled. The database then holds what
the person decided."""

import uuid

from conftest import (
    HELD_REQUESTS, ROOT, SCREENSHOTS, add_account, fresh_screenshots, require_browser,
    run_browser_script, server_env)
from openai_standin import silent, translated

SCRIPT = ROOT / "tests" / "browser" / "editor.mjs"
SECONDS = 150
PASSWORD = "Editor2024limits"
API_KEY = "sk-browser-editor"
EN, PL = 1, 2
# The sample products: 1, 2 and 4 have English and Polish texts, 3 and 5 English only.
LIMITED, JOB, HELD = 1, 2, 4
EMPTY, FROM_ENGLISH = 3, 5
EMPTY_NAME = "Zażółć gęślą jaźń – deska"


def answering(held, slow):
    """The stand-in's answer by the product name the prompt holds: the held one never comes,
    the job the editor starts takes a while, so that the page can be left meanwhile."""

    def answer(key, n, prompt):
        if held in prompt:
            return silent(30)
        if slow in prompt:
            return translated(latency=1.0)
        return translated()

    return answer


def row_of(database, product, lang):
    rows = database.query("SELECT * FROM ps_product_lang WHERE id_shop = 1 AND id_product = %s AND id_lang = %s",
                          (product, lang))
    return rows[0] if rows else None


def test_limits_a_language_without_texts_and_translation_as_a_job(sample_database, start_server, standin,
                                                                  tmp_path):
    require_browser()
    run_journey(sample_database, start_server, standin(API_KEY), tmp_path)


def run_journey(sample_database, start_server, openai, tmp_path):
    server = start_server(env=server_env(sample_database, "browser-editor-secret-8c1f", openai, jobs=True,
                                         **HELD_REQUESTS))
    email = f"editor-{uuid.uuid4().hex[:8]}@example.test"
    reviewer = add_account(sample_database, email, PASSWORD, first_name="Ola", last_name="Edytor")
    english = {p: row_of(sample_database, p, EN) for p in (LIMITED, JOB, HELD, EMPTY, FROM_ENGLISH)}
    assert row_of(sample_database, EMPTY, PL) is None and row_of(sample_database, FROM_ENGLISH, PL) is None
    polish_before = {p: row_of(sample_database, p, PL) for p in (LIMITED, JOB, HELD)}
    # Names as the prompts hold them: up to the first character a prompt might escape.
    openai.script(answering(english[HELD]["name"].split('"')[0], english[JOB]["name"].split('"')[0]))

    fresh_screenshots("editor-*.png")
    run_browser_script(
        SCRIPT, server, tmp_path, SECONDS, EMAIL=email, PASSWORD=PASSWORD, EMPTY_NAME=EMPTY_NAME,
        **{name: f"{p}|{english[p]['name']}" for name, p in (
            ("LIMITED", LIMITED), ("EMPTY", EMPTY), ("FROM_ENGLISH", FROM_ENGLISH), ("JOB", JOB), ("HELD", HELD))})

    # The refused name wrote nothing, neither the name nor the meta title saved with it.
    assert row_of(sample_database, LIMITED, EN) == english[LIMITED]

    # Started empty: the row the save inserted, its friendly URL made from the name.
    started_empty = row_of(sample_database, EMPTY, PL)
    assert started_empty["name"] == EMPTY_NAME
    assert started_empty["link_rewrite"] == "zazolc-gesla-jazn-deska"
    assert started_empty["description"] == "" and started_empty["meta_title"] == ""

    jobs = sample_database.query("SELECT id, state, mode, apply, source_lang_id, target_lang_ids FROM "
                                 "orvane_translation_jobs ORDER BY id")
    assert [(j["state"], j["mode"], j["apply"], j["source_lang_id"]) for j in jobs] == [
        ("done", "fill-empty", "review", EN), ("done", "overwrite", "review", EN),
        ("cancelled", "overwrite", "review", EN)]
    items = sample_database.query("SELECT job_id, product_id, target_lang_id FROM orvane_translation_job_items "
                                  "ORDER BY job_id")
    assert [(i["product_id"], i["target_lang_id"]) for i in items] == [(FROM_ENGLISH, PL), (JOB, PL), (HELD, PL)]

    def proposals(job):
        return {p["field"]: p for p in sample_database.query(
            "SELECT field, text, state, reviewed_by FROM orvane_translation_proposals WHERE job_id = %s",
            (job["id"],))}

    # Translated from English into the missing row: all but the meta title accepted.
    translated_row = row_of(sample_database, FROM_ENGLISH, PL)
    first = proposals(jobs[0])
    assert first["meta_title"]["state"] == "rejected" and translated_row["meta_title"] == ""
    for field, p in first.items():
        assert p["reviewed_by"] == reviewer, p
        if field != "meta_title":
            assert p["state"] == "accepted" and translated_row[field] == p["text"] and "[pl] " in p["text"], p
    assert translated_row["link_rewrite"], translated_row

    # The editor's job: only the name accepted, the Polish row otherwise as it was.
    second = proposals(jobs[1])
    assert {f: p["state"] for f, p in second.items()} == {
        f: "accepted" if f == "name" else "rejected" for f in second}
    polish = row_of(sample_database, JOB, PL)
    assert polish["name"] == second["name"]["text"] == f"[pl] {english[JOB]['name']}"
    assert {k: v for k, v in polish.items() if k != "name"} == {
        k: v for k, v in polish_before[JOB].items() if k != "name"}

    # The cancelled job proposed and wrote nothing.
    assert proposals(jobs[2]) == {}
    assert row_of(sample_database, HELD, PL) == polish_before[HELD]

    shots = sorted(p.name for p in SCREENSHOTS.glob("editor-*.png"))
    assert any("-tablet-no-polish-texts" in n for n in shots) and any("-laptop-name-too-long" in n for n in shots), shots
