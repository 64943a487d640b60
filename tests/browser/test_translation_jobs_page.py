"""Translation jobs in a real browser (tests/browser/jobs.mjs), against the server's own job
workers and the OpenAI stand-in: a person selects products of the list, translates them into
Polish in review mode, follows the job to its end, and reviews the proposals with one name
edited, one field rejected by key and one that another person changed meanwhile flagged and
refused, accepting the rest. A second job shows a failed item and is paused, retried, resumed
and cancelled. The database then holds what the review decided."""

import threading
import uuid

from conftest import (
    HELD_REQUESTS, ROOT, SCREENSHOTS, add_account, fresh_screenshots, require_browser,
    run_browser_script, server_env)
from openai_standin import http_error, silent, translated

SCRIPT = ROOT / "tests" / "browser" / "jobs.mjs"
SECONDS = 150
PASSWORD = "Jobs2024review"
API_KEY = "sk-browser-jobs"
PL = 2
# The sample products without a Polish text: the first job's.
PRODUCTS = (3, 5)
EDITED_NAME = "Deska bambusowa XL (poprawiona)"
# A Polish text a person saves for this product's field while its proposal waits: the review
# flags the proposal, the server refuses to accept it, and the person's text stays.
CHANGED = (5, "meta_description")
PERSON_TEXT = "Prasa do kawy, opis napisany przez człowieka."
# The second job's products: one whose request OpenAI never answers, one that OpenAI refuses.
HELD, FAILING = 1, 4
FAILURE = "OpenAI answered 400"


def answering(held, failing):
    """The stand-in's answer to each request, by the product name the prompt holds."""

    def answer(key, n, prompt):
        if failing in prompt:
            return http_error(400)
        if held in prompt:
            return silent(30)
        # A little latency, so that the job page meets the job before its end.
        return translated(latency=1.0)

    return answer


def polish_rows(database, products):
    return database.query("SELECT * FROM ps_product_lang WHERE id_shop = 1 AND id_lang = %s AND id_product IN "
                          f"({', '.join(['%s'] * len(products))}) ORDER BY id_product", (PL, *products))


class PersonMeanwhile:
    """Once the first job is done, saves a Polish text for CHANGED as a person would, before
    the review reads the rows."""

    def __init__(self, database):
        self.database = database
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stop.wait(0.05):
            if self.database.scalar("SELECT state FROM orvane_translation_jobs ORDER BY id LIMIT 1") == "done":
                product, field = CHANGED
                self.database.execute(
                    "INSERT INTO ps_product_lang (id_product, id_shop, id_lang, description, description_short, "
                    "link_rewrite, meta_description, meta_keywords, meta_title, name, available_now, "
                    "available_later, delivery_in_stock, delivery_out_stock, `usage`) VALUES "
                    "(%s, 1, %s, '', '', '', '', '', '', '', '', '', '', '', '')", (product, PL))
                self.database.execute(f"UPDATE ps_product_lang SET `{field}` = %s WHERE id_product = %s "
                                      "AND id_shop = 1 AND id_lang = %s", (PERSON_TEXT, product, PL))
                return


def test_a_selection_is_translated_in_the_background_and_reviewed(sample_database, start_server, standin,
                                                                  tmp_path):
    require_browser()
    run_journey(sample_database, start_server, standin(API_KEY), tmp_path)


def run_journey(sample_database, start_server, openai, tmp_path):
    server = start_server(env=server_env(sample_database, "browser-jobs-secret-3b7e", openai, jobs=True,
                                         **HELD_REQUESTS))
    email = f"reviewer-{uuid.uuid4().hex[:8]}@example.test"
    reviewer = add_account(sample_database, email, PASSWORD, first_name="Ewa", last_name="Recenzja")
    names = {p: sample_database.scalar("SELECT name FROM ps_product_lang WHERE id_product = %s AND id_shop = 1 "
                                       "AND id_lang = 1", (p,)) for p in (*PRODUCTS, HELD, FAILING)}
    # Names as the prompts hold them: up to the first character a prompt might escape.
    openai.script(answering(names[HELD].split('"')[0], names[FAILING].split('"')[0]))
    assert polish_rows(sample_database, PRODUCTS) == []
    controlled_before = polish_rows(sample_database, (HELD, FAILING))

    fresh_screenshots("jobs-*.png")
    person = PersonMeanwhile(sample_database)
    try:
        run_browser_script(
            SCRIPT, server, tmp_path, SECONDS, EMAIL=email, PASSWORD=PASSWORD,
            PRODUCTS="|".join(names[p] for p in PRODUCTS), EDITED_NAME=EDITED_NAME,
            CONTROLLED=f"{names[HELD]}|{names[FAILING]}", FAILURE=FAILURE,
            CHANGED=f"{names[CHANGED[0]]}|{CHANGED[1]}")
    finally:
        person.stop.set()
        person.thread.join(timeout=10)

    first_job, second_job = sample_database.query("SELECT id, state, mode FROM orvane_translation_jobs ORDER BY id")
    proposals = sample_database.query("SELECT product_id, field, text, state, reviewed_by FROM "
                                      "orvane_translation_proposals WHERE job_id = %s ORDER BY id", (first_job["id"],))
    rows = {r["id_product"]: r for r in polish_rows(sample_database, PRODUCTS)}
    assert sorted(rows) == sorted(PRODUCTS)
    first = PRODUCTS[0]
    # Edited before it was accepted, rejected by its key, the person's text kept, and the rest
    # as the model proposed them.
    assert rows[first]["name"] == EDITED_NAME
    assert rows[first]["meta_title"] == ""
    assert rows[CHANGED[0]][CHANGED[1]] == PERSON_TEXT
    taken = [(p["product_id"], p["field"]) for p in proposals if p["state"] == "accepted"]
    assert {product for product, _ in taken} == set(PRODUCTS) and (first, "name") in taken
    for p in proposals:
        if p["state"] == "accepted" and (p["product_id"], p["field"]) != (first, "name"):
            assert rows[p["product_id"]][p["field"]] == p["text"] and "[pl] " in p["text"], p
    assert sorted((p["product_id"], p["field"]) for p in proposals if p["state"] == "rejected") == sorted(
        [(first, "meta_title"), CHANGED])
    assert all(p["reviewed_by"] == reviewer for p in proposals), proposals

    # The second job wrote nothing: cancelled with one request in flight and one item failed.
    assert (second_job["state"], second_job["mode"]) == ("cancelled", "overwrite")
    assert polish_rows(sample_database, (HELD, FAILING)) == controlled_before
    items = {i["product_id"]: i for i in sample_database.query(
        "SELECT product_id, state, last_error FROM orvane_translation_job_items WHERE job_id = %s",
        (second_job["id"],))}
    assert items[HELD]["state"] == "cancelled" and items[FAILING]["state"] == "failed"
    assert FAILURE in items[FAILING]["last_error"]
    assert sample_database.scalar("SELECT COUNT(*) FROM orvane_translation_proposals WHERE job_id = %s",
                                  (second_job["id"],)) == 0

    shots = sorted(p.name for p in SCREENSHOTS.glob("jobs-*.png"))
    assert any("-tablet-review" in n for n in shots) and any("-laptop-job-done" in n for n in shots), shots

