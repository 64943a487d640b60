"""The glossary of the translation jobs against the real MariaDB and the OpenAI stand-in: its
CRUD with every refusal answering the translated error and changing nothing; a job whose prompts
carry the entries that occur in the texts asked for, whose proposals are flagged where they break
an entry and not where they keep it; and under apply, the breaking field kept as a proposal for
review while the others are written."""

import threading

import pytest
import requests

from openai_standin import OpenAIStandIn, completed, prompt_key
from test_product_descriptions import assert_error
from test_translation_job_engine import (EN, PL, SHOP, TAGS, Jobs, create, new_products, row,
                                         start_engine)
from test_translation_jobs import JOBS, add_account, sign_in

API_KEY = "sk-glossary-e2e-0123456789abcdef"
DE, FR = 3, 4
GLOSSARY = JOBS + "/glossary"


@pytest.fixture(scope="module")
def seeded(fresh_db):
    fresh_db.execute("INSERT INTO orvane_language (id, name, iso_code, lang_code, date_format, "
                     "date_format_short, active, flag) VALUES (3, 'Deutsch', 'de', 'de-DE', "
                     "'d.m.Y', 'd.m.Y', 1, 'de'), (4, 'Français', 'fr', 'fr-FR', 'd/m/Y', "
                     "'d/m/Y', 0, 'fr')")
    return fresh_db


@pytest.fixture(scope="module")
def openai():
    standin = OpenAIStandIn(API_KEY).start()
    yield standin
    standin.stop()


@pytest.fixture(scope="module")
def server(seeded, openai, tmp_path_factory):
    s = start_engine(tmp_path_factory, seeded, openai, "glossary", OPENAI_API_KEY=API_KEY)
    yield s
    assert s.stop() == 0


class Glossary(Jobs):
    def call(self, method, body=None, raw=None, **params):
        headers = dict(self.headers)
        if raw is not None:
            headers["Content-Type"] = "application/json"
        return requests.request(method, self.server.url(GLOSSARY), params=params, json=body,
                                data=raw, headers=headers, timeout=30)

    def add(self, **entry):
        r = self.call("POST", {"source_lang_id": EN, "target_lang_id": PL, **entry})
        assert r.status_code == 201, r.text
        return r.json()["entry"]


@pytest.fixture(scope="module")
def client(server, seeded):
    email, _ = add_account(seeded)
    return Glossary(server, sign_in(server, email))


def entries(database):
    return database.query("SELECT id, source_lang_id, target_lang_id, term, translation, "
                          "do_not_translate, case_sensitive, updated_at "
                          "FROM orvane_translation_glossary ORDER BY id")


# --- CRUD ---

def test_entries_are_created_listed_changed_and_removed(client, seeded):
    mug = client.add(term="  mug ", translation="kubek")
    assert mug["term"] == "mug" and mug["translation"] == "kubek"
    assert (mug["do_not_translate"], mug["case_sensitive"]) == (False, False)
    assert mug["created_at"] and mug["updated_at"] and mug["created_by"] > 0
    brand = client.add(term="Brevando", translation=None, do_not_translate=True,
                       case_sensitive=True)
    assert brand["translation"] is None and brand["do_not_translate"] is True
    # Letters with diacritics are other letters than those without.
    turtle = client.add(term="żółw", translation="tortoise-pl")
    other = client.add(term="zolw", translation="other")
    german = client.add(term="mug", translation="Becher", target_lang_id=DE)

    listed = client.call("GET", source_lang_id=EN, target_lang_id=PL)
    assert listed.status_code == 200, listed.text
    assert listed.json()["count"] == 4
    assert [e["term"] for e in listed.json()["items"]] == ["Brevando", "mug", "zolw", "żółw"]
    searched = client.call("GET", source_lang_id=EN, target_lang_id=PL, search="MU").json()
    assert [e["id"] for e in searched["items"]] == [mug["id"]]
    # A search's LIKE wildcards are text.
    assert client.call("GET", search="%").json()["count"] == 0
    paged = client.call("GET", target_lang_id=PL, limit=2, offset=2).json()
    assert paged["count"] == 4 and [e["term"] for e in paged["items"]] == ["zolw", "żółw"]
    assert client.call("GET", target_lang_id=DE).json()["items"] == [german]

    changed = client.call("PUT", {"source_lang_id": EN, "target_lang_id": PL, "term": "mug",
                                  "translation": "kubeczek", "case_sensitive": True}, id=mug["id"])
    assert changed.status_code == 200, changed.text
    assert changed.json()["entry"]["translation"] == "kubeczek"
    assert changed.json()["entry"]["case_sensitive"] is True
    assert changed.json()["entry"]["created_at"] == mug["created_at"]

    gone = client.call("DELETE", id=german["id"])
    assert gone.status_code == 200 and gone.json() == {"deleted": german["id"]}
    assert_error(client.call("DELETE", id=german["id"]), 404, seeded, "err_glossary_not_found")
    assert client.call("GET", target_lang_id=DE).json()["count"] == 0
    for e in (mug, brand, turtle, other):
        assert client.call("DELETE", id=e["id"]).status_code == 200


def body(**overrides):
    base = {"source_lang_id": EN, "target_lang_id": PL, "term": "saucer", "translation": "spodek"}
    base.update(overrides)
    return {k: v for k, v in base.items() if v != "omit"}


REFUSALS = [
    ("empty term", body(term=""), 400, "err_glossary_term"),
    ("blank term", body(term="   "), 400, "err_glossary_term"),
    ("over-long term", body(term="a" * 201), 400, "err_glossary_term"),
    ("term over two lines", body(term="tea\npot"), 400, "err_glossary_term"),
    ("same languages", body(target_lang_id=EN), 400, "err_job_same_language"),
    ("unknown language", body(target_lang_id=99), 400, "err_job_unknown_language"),
    ("inactive language", body(target_lang_id=FR), 400, "err_job_unknown_language"),
    ("translation missing", body(translation="omit"), 400, "err_glossary_translation"),
    ("translation empty", body(translation=""), 400, "err_glossary_translation"),
    ("translation over-long", body(translation="b" * 201), 400, "err_glossary_translation"),
    ("translation for a term that stays", body(do_not_translate=True), 400,
     "err_glossary_translation"),
    ("duplicate term in another case", body(term="TEAPOT"), 409, "err_glossary_duplicate"),
    ("language missing", body(source_lang_id="omit"), 400, "err_invalid_body"),
    ("term of the wrong type", body(term=5), 400, "err_invalid_body"),
    ("flag of the wrong type", body(case_sensitive="yes"), 400, "err_invalid_body"),
    ("negative language", body(target_lang_id=-2), 400, "err_invalid_body"),
    ("unknown member", body(note="x"), 400, "err_bad_attribute"),
]


@pytest.fixture
def teapot(client):
    entry = client.add(term="teapot", translation="czajniczek")
    yield entry
    client.call("DELETE", id=entry["id"])


@pytest.mark.parametrize("case, payload, status, error", REFUSALS, ids=[c[0] for c in REFUSALS])
def test_a_refused_create_or_update_answers_its_error_and_changes_nothing(
        client, seeded, teapot, case, payload, status, error):
    before = entries(seeded)
    assert_error(client.call("POST", payload), status, seeded, error)
    assert entries(seeded) == before
    other = client.add(term="cup", translation="filiżanka")
    before = entries(seeded)
    assert_error(client.call("PUT", payload, id=other["id"]), status, seeded, error)
    assert entries(seeded) == before
    client.call("DELETE", id=other["id"])


def test_other_bad_requests(client, seeded, teapot):
    before = entries(seeded)
    assert_error(client.call("POST", raw="{not json"), 400, seeded, "err_invalid_body")
    assert_error(client.call("POST", raw="[]"), 400, seeded, "err_invalid_body")
    r = requests.post(client.server.url(GLOSSARY), data='{"term": "x"}', timeout=30,
                      headers={**client.headers, "Content-Type": "text/plain"})
    assert_error(r, 400, seeded, "err_invalid_body")
    for params in ({}, {"id": "0"}, {"id": "x"}):
        assert_error(client.call("PUT", body(), **params), 400, seeded, "err_bad_attribute")
        assert_error(client.call("DELETE", **params), 400, seeded, "err_bad_attribute")
    assert_error(client.call("PUT", body(), id=987654), 404, seeded, "err_glossary_not_found")
    assert_error(client.call("GET", source_lang_id="x"), 400, seeded, "err_bad_attribute")
    # The texts are in the request's language.
    r = requests.post(client.server.url(GLOSSARY), json=body(term=""), timeout=30,
                      headers={**client.headers, "Accept-Language": "pl"})
    assert_error(r, 400, seeded, "err_glossary_term", iso="pl")
    assert entries(seeded) == before
    # Behind the guard.
    assert requests.get(client.server.url(GLOSSARY), timeout=30).status_code == 401


def test_creates_racing_for_one_term_store_it_once(client, seeded):
    spellings = ["Kettle", "kettle", "KETTLE", "Kettle "] * 3
    barrier = threading.Barrier(len(spellings))
    statuses = []

    def post(term):
        barrier.wait(timeout=10)
        r = client.call("POST", body(term=term, translation="czajnik"))
        statuses.append(r.status_code)

    threads = [threading.Thread(target=post, args=(t,)) for t in spellings]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=30)
    assert sorted(statuses) == [201] + [409] * (len(spellings) - 1)
    stored = seeded.query("SELECT id FROM orvane_translation_glossary WHERE term_key = 'kettle'")
    assert len(stored) == 1
    client.call("DELETE", id=stored[0]["id"])


# --- jobs ---

def answer_of(product):
    """The stand-in's answer: the name keeps both entries; the description keeps the brand but
    gives the mug another word."""
    return {"name": f"Kubek Brevando #{product}",
            "description": f'<p><a href="/teapot"><b>Filiżanka</b></a> od Brevando #{product}</p>'}


def scripted(key, n, prompt):
    _, product = key
    text = "".join(f"<{TAGS[f]}>{t}</{TAGS[f]}>" for f, t in answer_of(product).items()
                   if f"<{TAGS[f]}>" in prompt)
    return completed([text])


@pytest.fixture(scope="module")
def job_glossary(client):
    made = [client.add(term="mug", translation="kubek"),
            client.add(term="Brevando", translation=None, do_not_translate=True),
            # Absent from the texts, and present only in an attribute: neither is asked for.
            client.add(term="saucer", translation="spodek"),
            client.add(term="teapot", translation="czajniczek"),
            # Another language pair.
            client.add(term="mug", translation="Becher", target_lang_id=DE)]
    yield made
    for e in made:
        client.call("DELETE", id=e["id"])


def new_glossary_products(database, count):
    products = new_products(database, count)
    for p in products:
        database.execute("UPDATE ps_product_lang SET name = %s, description = %s "
                         "WHERE id_product = %s AND id_shop = %s AND id_lang = %s",
                         (f"Brevando mug #{p}",
                          f'<p><a href="/teapot">A <b>mug</b></a> by Brevando #{p}</p>', p, SHOP,
                          EN))
    return products


def checks_by_field(client, job_id):
    r = client.get("/proposals", id=job_id)
    assert r.status_code == 200, r.text
    return {(p["product_id"], p["field"]): p for p in r.json()["items"]}


MUG_WARNING = [{"check": "glossary", "term": "mug", "expected": "kubek"}]


def test_a_job_carries_the_entries_in_its_prompt_and_flags_the_proposal_that_breaks_one(
        client, seeded, openai, job_glossary):
    openai.script(scripted)
    products = new_glossary_products(seeded, 2)
    job = create(client, products, fields=["name", "description"])
    assert client.finished(job["id"])["state"] == "done"

    prompts = [r.input for r in openai.recorded()
               if r.body and prompt_key(r.input) in {("pl", p) for p in products}]
    assert len(prompts) == 2
    for prompt in prompts:
        block = prompt[prompt.index("Glossary:"):]
        assert block == 'Glossary:\n"Brevando" must stay "Brevando"\n"mug" \u2192 "kubek"'
    proposals = checks_by_field(client, job["id"])
    for p in products:
        assert proposals[(p, "name")]["checks"] == []
        assert proposals[(p, "description")]["checks"] == MUG_WARNING
        assert proposals[(p, "description")]["state"] == "pending"
    assert {i["state"] for i in client.get("/items", id=job["id"]).json()["items"]} == {"done"}


def test_apply_writes_the_fields_that_keep_the_glossary_and_keeps_the_others_for_review(
        client, seeded, openai, job_glossary):
    openai.script(scripted)
    products = new_glossary_products(seeded, 2)
    job = create(client, products, fields=["name", "description"], apply="apply")
    assert client.finished(job["id"])["state"] == "done"
    proposals = checks_by_field(client, job["id"])
    for p in products:
        written = row(seeded, p, PL)
        assert written["name"] == answer_of(p)["name"]
        assert written["description"] in ("", None)
        assert (p, "name") not in proposals
        kept = proposals[(p, "description")]
        assert kept["text"] == answer_of(p)["description"]
        assert kept["checks"] == MUG_WARNING and kept["state"] == "pending"
    # The kept proposal is accepted like any other, and then written.
    r = requests.post(client.server.url(JOBS + "/proposals/accept"), headers=client.headers,
                      json={"job_id": job["id"], "all": True}, timeout=30)
    assert r.status_code == 200, r.text
    assert row(seeded, products[0], PL)["description"] == answer_of(products[0])["description"]


def test_a_job_asks_for_the_entries_of_its_own_language_pair(client, seeded, openai,
                                                             job_glossary):
    openai.script(scripted)
    openai.clear()
    products = new_glossary_products(seeded, 1)
    job = create(client, products, targets=(DE,), fields=["name"])
    assert client.finished(job["id"])["state"] == "done"
    prompts = [r.input for r in openai.recorded() if r.body]
    assert len(prompts) == 1
    assert prompts[0][prompts[0].index("Glossary:"):] == 'Glossary:\n"mug" \u2192 "Becher"'
    assert [p["checks"] for p in checks_by_field(client, job["id"]).values()] == [
        [{"check": "glossary", "term": "mug", "expected": "Becher"}]]


def test_a_server_makes_the_glossary_and_the_proposals_warnings_where_they_are_missing(
        seeded, openai, tmp_path_factory):
    seeded.execute("DROP TABLE orvane_translation_glossary")
    seeded.execute("ALTER TABLE orvane_translation_proposals DROP COLUMN warnings")
    other = start_engine(tmp_path_factory, seeded, openai, "glossary-ensure",
                         OPENAI_API_KEY=API_KEY, TRANSLATION_JOBS_WORKERS="false")
    try:
        columns = {r["column_name"] for r in seeded.query(
            "SELECT column_name FROM information_schema.columns WHERE table_schema = DATABASE() "
            "AND table_name = 'orvane_translation_proposals'")}
        assert "warnings" in columns
        assert seeded.scalar("SELECT COUNT(*) FROM orvane_translation_glossary") == 0
    finally:
        assert other.stop() == 0
