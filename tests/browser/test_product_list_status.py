"""The product list's status per language in a real browser (tests/browser/list_status.mjs),
against the server's own job workers and the OpenAI stand-in: a person finds the products
missing in Polish through the list's filter (kept in the address over a reload, back and
forward), translates two of them in the background in review mode, follows the job, reviews with
one name edited and one field rejected, accepts the rest, and sees the Polish badges change in
the list. Then every product the filter finds, a few hundred, goes to a second job at once: the
one without an English text is left out and said so, and the job holds all the others. Chosen
alone, that product is refused for a job from English before any job is asked for.

The catalogue: the sample products (3 and 5 have no Polish row), a few hundred English-only
products of their own, and one product whose English row is empty."""

import uuid

from conftest import (
    HELD_REQUESTS, ROOT, SCREENSHOTS, add_account, fresh_screenshots, require_browser,
    run_browser_script, server_env)
from openai_standin import silent, translated

SCRIPT = ROOT / "tests" / "browser" / "list_status.mjs"
SECONDS = 180
PASSWORD = "Status2024list"
API_KEY = "sk-browser-list-status"
EN, PL = 1, 2
# The sample products without a Polish row: the first job's.
PRODUCTS = (3, 5)
EDITED_NAME = "Deska bambusowa duża (poprawiona)"
REJECTED_FIELD = "meta_title"
# English-only products of this test, enough for a selection of a few hundred.
BULK = range(1001, 1251)
BULK_NAME = "Crate of samples"
# A product whose English row holds no text: the filter finds it, a job from English cannot
# take it.
EMPTY = 3000
COLUMNS = ("description", "description_short", "link_rewrite", "meta_description", "meta_keywords",
           "meta_title", "name", "available_now", "available_later", "delivery_in_stock",
           "delivery_out_stock", "usage")


def add_products(database):
    rows = []
    for n in BULK:
        name = f"{BULK_NAME} {n}"
        rows.append((n, EN, f"<p>{name}, in a wooden crate.</p>", f"<p>{name}.</p>", f"crate-{n}",
                     f"{name} for the shop.", "crate, samples", name, name, "In stock", "Soon",
                     "Ships in 1-2 days", "Ships in 3 weeks", "<p>Open the crate.</p>"))
    rows.append((EMPTY, EN, *([""] * len(COLUMNS))))
    cols = ", ".join(f"`{c}`" for c in COLUMNS)
    row = f"({', '.join(['%s'] * (len(COLUMNS) + 2))}, 1)"
    database.execute(f"INSERT INTO ps_product_lang (id_product, id_lang, {cols}, id_shop) VALUES "
                     + ", ".join([row] * len(rows)), [v for r in rows for v in r])


def answering(held):
    """The stand-in's answer to each request: the products of this test are held (their job is
    cancelled before they are done), the others answered after a little latency, so that the
    job page meets the job before its end."""

    def answer(key, n, prompt):
        if held in prompt:
            return silent(30)
        return translated(latency=0.5)

    return answer


def test_the_list_finds_the_work_and_shows_its_states_change(sample_database, start_server, standin, tmp_path):
    require_browser()
    run_journey(sample_database, start_server, standin(API_KEY), tmp_path)


def run_journey(database, start_server, openai, tmp_path):
    add_products(database)
    server = start_server(env=server_env(database, "browser-list-status-secret-51c2", openai, jobs=True,
                                         **HELD_REQUESTS))
    email = f"lister-{uuid.uuid4().hex[:8]}@example.test"
    add_account(database, email, PASSWORD, first_name="Lena", last_name="Lista")
    names = {p: database.scalar("SELECT name FROM ps_product_lang WHERE id_product = %s AND id_shop = 1 "
                                "AND id_lang = %s", (p, EN)) for p in PRODUCTS}
    openai.script(answering(BULK_NAME))
    # Products 3 and 5, the crates and the empty one: every product without a Polish row.
    missing_in_polish = len(PRODUCTS) + len(BULK) + 1

    fresh_screenshots("list-*.png")
    run_browser_script(
        SCRIPT, server, tmp_path, SECONDS, EMAIL=email, PASSWORD=PASSWORD,
        PRODUCTS="|".join(f"{p}:{names[p]}" for p in PRODUCTS), EDITED_NAME=EDITED_NAME,
        REJECTED_FIELD=REJECTED_FIELD, MISSING=str(missing_in_polish), EMPTY=str(EMPTY))

    first_job, second_job = database.query(
        "SELECT id, state, mode, apply, items_total FROM orvane_translation_jobs ORDER BY id")
    # The review wrote what it decided: the edited name, nothing for the rejected field.
    first = PRODUCTS[0]
    row = database.query("SELECT name, meta_title FROM ps_product_lang WHERE id_product = %s AND id_shop = 1 "
                         "AND id_lang = %s", (first, PL))
    assert row == [{"name": EDITED_NAME, REJECTED_FIELD: ""}]
    assert first_job["apply"] == "review"
    # The second job took every product the filter found but the one without an English text.
    items = database.query("SELECT DISTINCT product_id FROM orvane_translation_job_items WHERE job_id = %s",
                           (second_job["id"],))
    assert sorted(i["product_id"] for i in items) == sorted([*PRODUCTS, *BULK])
    assert second_job["items_total"] == len(PRODUCTS) + len(BULK)
    assert second_job["state"] == "cancelled"
    # Nothing of the cancelled job reached the crates' Polish rows.
    assert database.scalar("SELECT COUNT(*) FROM ps_product_lang WHERE id_lang = %s AND id_product >= %s",
                           (PL, BULK[0])) == 0

    shots = sorted(p.name for p in SCREENSHOTS.glob("list-*.png"))
    for name in ("-laptop-filtered", "-tablet-filtered", "-laptop-states-changed", "-tablet-states-changed"):
        assert any(name in n for n in shots), (name, shots)
