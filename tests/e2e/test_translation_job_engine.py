"""The translation jobs' workers against the real MariaDB and the OpenAI stand-in: a job in each
mode asking only for the fields the mode chose, its proposals or its written texts; the stand-in's
behaviours (rate limits, the exhausted quota, server errors, a changed tag, an over-long answer,
a hung connection) as one table; pause, resume, cancel and retry-failed while workers run; the
daily budget pausing jobs; two server processes sharing a job with every item done exactly once,
one of them killed mid-job and the other finishing its items after the lease; a graceful stop
giving the items back and a restart finishing the job."""

import hashlib
import itertools
import pathlib
import signal
import time

import pytest
import requests

from conftest import launch_server, wait_until
from openai_standin import (OpenAIStandIn, http_error, quota_exhausted, rate_limited, silent,
                            translated)
from test_product_descriptions import JWT_SECRET
from test_translation_jobs import Client, add_account, sign_in

API_KEY = "sk-engine-e2e-0123456789abcdef"
EN, PL = 1, 2
DE = 3
ISO = {PL: "pl", DE: "de"}
SHOP = 1
TAGS = {"description": "translation_of_product_description",
        "description_short": "translation_of_product_short_description",
        "meta_description": "translation_of_product_meta_description",
        "meta_title": "translation_of_product_meta_title",
        "name": "translation_of_product_name",
        "available_now": "translation_of_display_text_available_now",
        "available_later": "translation_of_display_text_available_later",
        "usage": "translation_of_product_usage"}
FIELD_OF_TAG = {t: f for f, t in TAGS.items()}
JOB_FIELDS = ["description", "meta_title", "name"]
FINAL = ("done", "failed", "cancelled")
# Short settings, so that retries, leases and idle polls take fractions of a second.
FAST = {"TRANSLATION_JOBS_POLL_MS": "50", "TRANSLATION_JOBS_BACKOFF_MS": "20",
        "TRANSLATION_JOBS_ATTEMPTS": "3", "TRANSLATION_JOBS_LEASE_SECONDS": "2",
        "TRANSLATION_JOBS_REQUEST_TIMEOUT_SECONDS": "2", "TRANSLATION_JOBS_CONCURRENCY": "4"}

_ids = itertools.count(20001)


def digest(text):
    return hashlib.sha256(text.encode()).hexdigest()


def source_texts(p):
    return {"name": f"Mug #{p}", "description": f"<p>A <b>blue</b> mug #{p}</p>",
            "meta_title": f"Blue mug #{p}"}


def new_products(database, count, **texts):
    """`count` products of shop 1 with English texts (overridden by `texts`); their ids."""
    ids = [next(_ids) for _ in range(count)]
    for p in ids:
        put_row(database, p, EN, **{**source_texts(p), **texts})
    return ids


def put_row(database, product, lang, **texts):
    texts = {"link_rewrite": f"p-{product}", "name": "", **texts}
    columns = ", ".join(f"`{c}`" for c in texts)
    marks = ", ".join(["%s"] * len(texts))
    database.execute(f"REPLACE INTO ps_product_lang (id_product, id_shop, id_lang, {columns}) "
                     f"VALUES (%s, %s, %s, {marks})", (product, SHOP, lang, *texts.values()))


def row(database, product, lang):
    rows = database.query("SELECT * FROM ps_product_lang WHERE id_product = %s AND id_shop = %s "
                          "AND id_lang = %s", (product, SHOP, lang))
    return rows[0] if rows else None


def items(database, job):
    return database.query("SELECT * FROM orvane_translation_job_items WHERE job_id = %s "
                          "ORDER BY id", (job,))


def proposals(database, job):
    return database.query("SELECT * FROM orvane_translation_proposals WHERE job_id = %s "
                          "ORDER BY id", (job,))


def start_engine(tmp_path_factory, database, openai, name, **env):
    values = {**database.env(), "AUTH_JWT_SECRET": JWT_SECRET, "AUTH_JWT_EXPIRATION": "3600",
              "AUTH_REFRESH_EXPIRATION": "7200", "OPENAI_API_KEY": API_KEY,
              "OPENAI_BASE_URL": openai.base_url, **FAST, **env}
    return launch_server(tmp_path_factory.mktemp(name), values)


class Jobs(Client):
    def job(self, job_id):
        r = self.get("/job", id=job_id)
        assert r.status_code == 200, r.text
        return r.json()["job"]

    def control(self, job_id, action):
        r = self.post(f"/{action}", id=job_id)
        assert r.status_code == 200, r.text
        return r.json()["job"]

    def wait(self, job_id, condition, timeout=60, what="the job"):
        seen = {}

        def check():
            seen["job"] = self.job(job_id)
            return condition(seen["job"])

        wait_until(check, timeout, what)
        return seen["job"]

    def finished(self, job_id, timeout=60):
        return self.wait(job_id, lambda j: j["state"] in ("done", "cancelled", "failed"), timeout,
                         f"job {job_id} finished")


def create(client, products, targets=(PL,), **extra):
    return client.created({"shop_id": SHOP, "source_lang_id": EN, "target_lang_ids": list(targets),
                           "product_ids": products, **extra})


@pytest.fixture(scope="module")
def openai():
    standin = OpenAIStandIn(API_KEY).start()
    standin.script(lambda key, n, prompt: translated())
    yield standin
    standin.stop()


@pytest.fixture
def standin(openai):
    """The module's stand-in, answering with translations unless a test scripts otherwise."""
    openai.script(lambda key, n, prompt: translated())
    yield openai
    openai.script(lambda key, n, prompt: translated())


@pytest.fixture(scope="module")
def seeded(fresh_db):
    fresh_db.execute("INSERT INTO orvane_language (id, name, iso_code, lang_code, date_format, "
                     "date_format_short, active, flag) VALUES (3, 'Deutsch', 'de', 'de-DE', "
                     "'d.m.Y', 'd.m.Y', 1, 'de')")
    return fresh_db


@pytest.fixture(scope="module")
def server(seeded, openai, tmp_path_factory):
    s = start_engine(tmp_path_factory, seeded, openai, "engine")
    yield s
    assert s.stop() == 0
    # The key travels only to the API: never into a log line, nor an item's error.
    assert API_KEY not in s.stdout() + s.stderr()
    assert not seeded.query("SELECT id FROM orvane_translation_job_items WHERE last_error LIKE %s",
                            (f"%{API_KEY}%",))


@pytest.fixture(scope="module")
def client(server, seeded):
    email, _ = add_account(seeded)
    return Jobs(server, sign_in(server, email))


# --- modes ---

def asked(openai, product, lang):
    """The fields the prompts for (product, lang) asked for, one list per request."""
    out = []
    for r in openai.recorded():
        if r.problems or not r.body:
            continue
        prompt = r.input
        if f"#{product}" in prompt and f"Translate to {ISO[lang]} " in prompt:
            out.append(sorted(FIELD_OF_TAG[t] for t in
                              __import__("openai_standin").asked_fields(prompt)))
    return out


def prepare_targets(database, products, lang):
    """Three kinds of target rows, by the product's place: none; a name a person wrote; every
    field machine-made earlier, the description from the source as it is now and the name and
    meta title from older texts (so these two are stale)."""
    for i, p in enumerate(products):
        kind = i % 3
        if kind == 1:
            put_row(database, p, lang, name=f"Kubek {p}")
        elif kind == 2:
            put_row(database, p, lang, name="old", description="<p>old</p>", meta_title="old")
            for field, made_from in (("description", source_texts(p)["description"]),
                                     ("name", "Cup"), ("meta_title", "Cup title")):
                database.execute(
                    "REPLACE INTO orvane_translation_provenance (product_id, shop_id, lang_id, "
                    "field, source_digest, model, job_id, applied_at) VALUES "
                    "(%s, %s, %s, %s, %s, 'gpt-4.1-mini', NULL, NOW(3))",
                    (p, SHOP, lang, field, digest(made_from)))


def expected_fields(mode, kind):
    if mode == "overwrite":
        return sorted(JOB_FIELDS)
    if mode == "fill-empty":
        return {0: sorted(JOB_FIELDS), 1: ["description", "meta_title"], 2: []}[kind]
    return {0: [], 1: [], 2: ["meta_title", "name"]}[kind]


@pytest.mark.parametrize("mode, apply", [("fill-empty", "review"), ("fill-empty", "apply"),
                                         ("stale", "review"), ("stale", "apply"),
                                         ("overwrite", "review"), ("overwrite", "apply")])
def test_a_job_asks_each_item_for_the_fields_its_mode_chose_once(client, seeded, standin, mode,
                                                                 apply):
    products = new_products(seeded, 15)
    for lang in (PL, DE):
        prepare_targets(seeded, products, lang)
    before = {(p, lang): row(seeded, p, lang) for p in products for lang in (PL, DE)}
    standin.clear()
    job = create(client, products, (PL, DE), fields=JOB_FIELDS, mode=mode, apply=apply)
    job = client.finished(job["id"])
    assert job["state"] == "done"
    assert job["counts"] == {"queued": 0, "running": 0, "done": 30, "failed": 0, "cancelled": 0,
                             "total": 30}
    assert job["started_at"] and job["finished_at"]
    stored = proposals(seeded, job["id"])
    calls = 0
    for i, p in enumerate(products):
        for lang in (PL, DE):
            want = expected_fields(mode, i % 3)
            # One request per item that had something to ask, none for the others.
            assert asked(standin, p, lang) == ([want] if want else []), (p, lang)
            calls += 1 if want else 0
            mine = [s for s in stored if s["product_id"] == p and s["lang_id"] == lang]
            now = row(seeded, p, lang)
            if apply == "review":
                assert sorted(s["field"] for s in mine) == want
                for s in mine:
                    source = source_texts(p)[s["field"]]
                    assert s["text"] == (source.replace("<p>", f"<p>[{ISO[lang]}] ", 1)
                                         if source.startswith("<p>") else f"[{ISO[lang]}] {source}")
                    assert s["source_digest"] == digest(source)
                    old = before[(p, lang)]
                    assert s["target_digest"] == digest((old or {}).get(s["field"]) or "")
                    assert s["model"] == "gpt-4.1-mini" and s["state"] == "pending"
                # Review writes nothing into the shop's rows.
                assert now == before[(p, lang)]
            else:
                assert mine == []
                for field in JOB_FIELDS:
                    old = (before[(p, lang)] or {}).get(field) or ""
                    if field in want:
                        assert now[field].startswith(("[", "<p>[")) and f"#{p}" in now[field]
                    else:
                        assert (now or {}).get(field, "") in (old, None, "")
                prov = {r["field"]: r for r in seeded.query(
                    "SELECT * FROM orvane_translation_provenance WHERE product_id = %s AND "
                    "lang_id = %s", (p, lang))}
                for field in want:
                    assert prov[field]["source_digest"] == digest(source_texts(p)[field])
                    assert prov[field]["job_id"] == job["id"]
                    assert prov[field]["reviewed_by"] is None
    assert calls > 0
    assert job["tokens_in"] > 0 and job["tokens_out"] > 0
    assert job["cost_estimate_usd"] == pytest.approx(
        round((job["tokens_in"] * 0.40 + job["tokens_out"] * 1.60) / 1e6, 6))
    rows = items(seeded, job["id"])
    assert sum(r["tokens_in"] for r in rows) == job["tokens_in"]
    assert all(r["lease_owner"] is None and r["last_error"] is None for r in rows)
    assert {r["attempts"] for r in rows} <= {0, 1}


def test_an_item_whose_target_a_person_saved_meanwhile_fails_and_keeps_the_persons_text(
        client, seeded, standin):
    [p] = new_products(seeded, 1)
    put_row(seeded, p, PL, name="Kubek")

    def answer(key, n, prompt):
        # The person saves while the model works on the item.
        put_row(seeded, p, PL, name="Kubek", meta_title="Written by a person")
        return translated()

    standin.script(answer)
    job = create(client, [p], fields=JOB_FIELDS, mode="fill-empty", apply="apply")
    job = client.finished(job["id"])
    [item] = items(seeded, job["id"])
    assert item["state"] == "failed"
    assert "changed the target texts meanwhile" in item["last_error"]
    assert row(seeded, p, PL)["meta_title"] == "Written by a person"
    assert row(seeded, p, PL)["description"] in (None, "")
    assert job["errors"] == [{"product_id": p, "target_lang_id": PL, "error": item["last_error"]}]



def test_proposals_into_a_missing_row_are_unflagged_and_accepted(client, seeded, standin):
    [product] = new_products(seeded, 1)
    job = client.finished(create(client, [product], fields=JOB_FIELDS)["id"])
    assert job["state"] == "done"
    listed = client.get("/proposals", id=job["id"]).json()["items"]
    assert sorted(p["field"] for p in listed) == sorted(JOB_FIELDS)
    # Nobody wrote a Polish text since: nothing is flagged, and accepting makes the row.
    assert [(p["source_changed"], p["target_changed"]) for p in listed] == [(False, False)] * 3
    r = requests.post(client.server.url("/api/v1/restricted/translation-jobs/proposals/accept"),
                      json={"job_id": job["id"], "all": True}, headers=client.headers, timeout=30)
    assert r.status_code == 200, r.text
    assert r.json()["counts"] == {"accepted": 3, "refused": 0}
    saved = row(seeded, product, PL)
    assert {f: saved[f] for f in JOB_FIELDS} == {p["field"]: p["text"] for p in listed}


def test_proposals_for_missing_target_rows_can_be_accepted_and_make_the_rows(client, seeded,
                                                                            standin):
    products = new_products(seeded, 2)
    job = create(client, products, (DE,), fields=["name", "meta_title"], mode="fill-empty")
    job = client.finished(job["id"])
    assert job["counts"]["done"] == 2
    listed = client.get("/proposals", id=job["id"]).json()["items"]
    assert len(listed) == 4
    # A missing row has empty texts: nothing changed since the proposal was made.
    assert {(p["target_digest"], p["target_changed"]) for p in listed} == {(digest(""), False)}
    r = requests.post(client.server.url("/api/v1/restricted/translation-jobs/proposals/accept"),
                      json={"job_id": job["id"], "all": True}, headers=client.headers, timeout=60)
    assert r.status_code == 200, r.text
    assert r.json()["counts"] == {"accepted": 4, "refused": 0}
    for p in products:
        made = row(seeded, p, DE)
        assert (made["name"], made["meta_title"]) == (f"[de] Mug #{p}", f"[de] Blue mug #{p}")


def test_an_item_whose_proposals_can_never_be_stored_fails_after_its_attempts(client, seeded,
                                                                            standin):
    """Every answer is paid for, so each one counts as an attempt even though the item goes back
    to the queue; the item must not be asked for again and again."""
    [p] = new_products(seeded, 1)
    seeded.execute(
        "CREATE TRIGGER refuse_proposals_of_one_product BEFORE INSERT ON "
        "orvane_translation_proposals FOR EACH ROW BEGIN IF NEW.product_id = %s THEN "
        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'; END IF; END" % p)
    try:
        job = client.finished(create(client, [p], fields=["name"], mode="overwrite")["id"])
    finally:
        seeded.execute("DROP TRIGGER refuse_proposals_of_one_product")
    [item] = items(seeded, job["id"])
    assert (item["state"], item["attempts"], standin.counts[("pl", p)]) == ("failed", 3, 3)
    assert "3 attempts" in item["last_error"]
    assert proposals(seeded, job["id"]) == []


def test_an_applied_item_whose_provenance_cannot_be_recorded_is_done(client, seeded, standin):
    [p] = new_products(seeded, 1)
    seeded.execute("RENAME TABLE orvane_translation_provenance TO provenance_away")
    try:
        job = client.finished(create(client, [p], fields=["name"], mode="overwrite",
                                     apply="apply")["id"])
    finally:
        seeded.execute("RENAME TABLE provenance_away TO orvane_translation_provenance")
    [item] = items(seeded, job["id"])
    # The text is stored: reporting the item failed would have it translated again.
    assert (item["state"], item["last_error"]) == ("done", None)
    assert row(seeded, p, PL)["name"] == f"[pl] Mug #{p}"


# --- the stand-in's behaviours ---

def first(reply):
    """The reply for the first request of each item, translations after."""
    return lambda key, n, prompt: reply if n == 1 else translated()


def twice(reply):
    return lambda key, n, prompt: reply if n <= 2 else translated()


def always(reply):
    return lambda key, n, prompt: reply


BEHAVIOURS = [
    # name, script, item state, requests, attempts, error (a part of it), fields proposed
    ("429 with Retry-After", first(rate_limited(retry_after=1)), "done", 2, 2, None, JOB_FIELDS),
    ("429 with the reset headers", first(rate_limited(reset_requests="250ms", reset_tokens="1s")),
     "done", 2, 2, None, JOB_FIELDS),
    ("429 without a wait", first(rate_limited()), "done", 2, 2, None, JOB_FIELDS),
    ("503 twice, then an answer", twice(http_error(503)), "done", 3, 3, None, JOB_FIELDS),
    ("503 every time", always(http_error(503)), "failed", 3, 3, "OpenAI answered 503, 3 attempts",
     []),
    ("401", always(http_error(401)), "failed", 1, 1, "OpenAI answered 401 (invalid_api_key)", []),
    ("400", always(http_error(400)), "failed", 1, 1,
     "OpenAI answered 400 (invalid_request_error)", []),
    ("a hung connection", first(silent(10)), "done", 2, 2, None, JOB_FIELDS),
    ("a hung connection every time", always(silent(10)), "failed", 3, 3, "timed out, 3 attempts",
     []),
    ("a changed tag once", first(translated(change="tag", field=TAGS["description"])), "done", 2,
     1, None, JOB_FIELDS),
    ("a changed tag every time", always(translated(change="tag", field=TAGS["description"])),
     "done", 2, 1, "description: ", ["meta_title", "name"]),
    ("an over-long answer every time", always(translated(change="long", field=TAGS["meta_title"])),
     "done", 2, 1, "meta_title: ", ["description", "name"]),
    ("every field refused twice", always(translated(change="long")), "failed", 2, 1,
     "name: ", []),
    ("latency", always(translated(latency=0.5)), "done", 1, 1, None, JOB_FIELDS),
]


@pytest.mark.parametrize("name, script, state, requests_made, attempts, error, fields",
                         BEHAVIOURS, ids=[b[0] for b in BEHAVIOURS])
def test_the_answers_of_the_api(client, seeded, standin, name, script, state, requests_made,
                                attempts, error, fields):
    [p] = new_products(seeded, 1)
    standin.script(script)
    job = create(client, [p], fields=JOB_FIELDS, mode="overwrite")
    job = client.finished(job["id"])
    [item] = items(seeded, job["id"])
    assert (item["state"], standin.counts[("pl", p)], item["attempts"]) == (
        state, requests_made, attempts)
    if error is None:
        assert item["last_error"] is None
    else:
        assert error in item["last_error"]
    assert sorted(s["field"] for s in proposals(seeded, job["id"])) == sorted(fields)
    assert item["lease_owner"] is None
    assert job["state"] == "done"


def test_a_retried_field_names_the_reason_in_its_second_prompt(client, seeded, standin):
    [p] = new_products(seeded, 1)
    standin.clear()
    standin.script(first(translated(change="long", field=TAGS["meta_title"])))
    job = client.finished(create(client, [p], fields=JOB_FIELDS, mode="overwrite")["id"])
    assert job["counts"]["done"] == 1
    prompts = [r.input for r in standin.recorded() if f"#{p}" in r.body.decode()]
    assert len(prompts) == 2
    # The second call asks for the refused field only.
    assert __import__("openai_standin").asked_fields(prompts[1]) == [TAGS["meta_title"]]
    assert "128" in prompts[1]


def test_an_exhausted_quota_pauses_the_job_and_keeps_its_items_queued(client, seeded, standin):
    products = new_products(seeded, 3)
    standin.script(always(quota_exhausted()))
    job = create(client, products, fields=JOB_FIELDS, mode="overwrite")
    job = client.wait(job["id"], lambda j: j["state"] == "paused" and j["counts"]["running"] == 0,
                      what="the job paused")
    assert job["stop_reason"] == "OpenAI quota exhausted"
    assert job["counts"]["queued"] == 3
    assert {(r["state"], r["attempts"], r["last_error"]) for r in items(seeded, job["id"])} == {
        ("queued", 0, None)}
    # Resumed by hand once the quota is there again, it finishes.
    standin.script(always(translated()))
    client.control(job["id"], "resume")
    job = client.finished(job["id"])
    assert job["counts"]["done"] == 3 and job["stop_reason"] is None


# --- a person's controls while workers run ---

def test_pause_stops_claims_and_resume_finishes_the_job(client, seeded, standin):
    products = new_products(seeded, 20)
    standin.script(always(translated(latency=0.2)))
    job = create(client, products, fields=["name"], mode="overwrite")
    client.wait(job["id"], lambda j: j["counts"]["done"] >= 4, what="some items done")
    client.control(job["id"], "pause")
    paused = client.wait(job["id"], lambda j: j["counts"]["running"] == 0, what="in-flight ended")
    assert paused["state"] == "paused" and paused["counts"]["queued"] > 0
    asked_then = sum(standin.counts.values())
    time.sleep(1)
    assert sum(standin.counts.values()) == asked_then
    assert client.job(job["id"])["counts"] == paused["counts"]
    client.control(job["id"], "resume")
    done = client.finished(job["id"])
    assert done["state"] == "done" and done["counts"]["done"] == 20
    assert all(standin.counts[("pl", p)] == 1 for p in products)


def test_cancel_stops_the_job_and_an_item_in_flight_writes_nothing(client, seeded, standin):
    products = new_products(seeded, 12)
    standin.script(always(translated(latency=1.0)))
    job = create(client, products, fields=["name"], mode="overwrite")
    client.wait(job["id"], lambda j: j["counts"]["running"] > 0, what="items in flight")
    client.control(job["id"], "cancel")
    job = client.wait(job["id"], lambda j: j["counts"]["running"] == 0, what="in-flight ended")
    assert job["state"] == "cancelled"
    rows = items(seeded, job["id"])
    assert {r["state"] for r in rows} <= {"cancelled", "done"}
    cancelled = {r["id"] for r in rows if r["state"] == "cancelled"}
    assert cancelled
    assert not [s for s in proposals(seeded, job["id"]) if s["item_id"] in cancelled]
    asked_then = sum(standin.counts.values())
    time.sleep(0.5)
    assert sum(standin.counts.values()) == asked_then


def test_retry_failed_puts_the_failed_items_back_to_work(client, seeded, standin):
    products = new_products(seeded, 4)
    bad = products[0]
    standin.script(lambda key, n, prompt: http_error(500) if key[1] == bad else translated())
    job = client.finished(create(client, products, fields=["name"], mode="overwrite")["id"])
    assert job["counts"]["failed"] == 1 and job["counts"]["done"] == 3
    assert job["errors"][0]["product_id"] == bad
    standin.script(always(translated()))
    client.control(job["id"], "retry-failed")
    job = client.finished(job["id"])
    assert job["state"] == "done" and job["counts"]["done"] == 4
    [item] = [r for r in items(seeded, job["id"]) if r["product_id"] == bad]
    assert (item["state"], item["attempts"], item["last_error"]) == ("done", 1, None)


# --- the daily budget ---

def test_the_daily_budget_pauses_jobs_and_the_next_day_resumes_them(seeded, openai, standin,
                                                                    fresh_database,
                                                                    tmp_path_factory):
    database = fresh_database("engine_budget")
    for p in range(30001, 30007):
        put_row(database, p, EN, **source_texts(p))
    # One request costs more than this budget: each day allows one request.
    s = start_engine(tmp_path_factory, database, openai, "engine-budget",
                     TRANSLATION_JOBS_DAILY_TOKENS="5", TRANSLATION_JOBS_CONCURRENCY="1")
    try:
        email, _ = add_account(database)
        c = Jobs(s, sign_in(s, email))
        job = create(c, list(range(30001, 30007)), fields=["name"], mode="overwrite")
        job = c.wait(job["id"], lambda j: j["state"] == "paused" and j["counts"]["running"] == 0,
                     what="the job paused")
        assert job["stop_reason"] == "daily budget reached"
        assert job["counts"]["done"] == 1 and job["counts"]["queued"] == 5
        spent = database.query("SELECT day = UTC_DATE() AS today, tokens_in + tokens_out AS tokens,"
                               " requests FROM orvane_translation_usage")
        assert spent == [{"today": 1, "tokens": job["tokens_in"] + job["tokens_out"],
                          "requests": 1}]
        time.sleep(0.5)
        assert c.job(job["id"])["counts"]["done"] == 1
        # The next UTC day: what was spent counts for yesterday.
        database.execute("UPDATE orvane_translation_usage SET day = day - INTERVAL 1 DAY")
        job = c.wait(job["id"], lambda j: j["counts"]["done"] == 2 and j["state"] == "paused"
                     and j["counts"]["running"] == 0, what="one more item the next day")
        assert job["stop_reason"] == "daily budget reached"
        # Paused by the person now, the job waits for them, however many days pass.
        assert c.control(job["id"], "pause")["stop_reason"] is None
        database.execute("UPDATE orvane_translation_usage SET day = day - INTERVAL 1 DAY")
        time.sleep(1)
        job = c.job(job["id"])
        assert (job["state"], job["counts"]["done"], job["stop_reason"]) == ("paused", 2, None)
    finally:
        assert s.stop() == 0


# --- several processes ---

def owned_by(database, job, server):
    return database.query("SELECT id FROM orvane_translation_job_items WHERE job_id = %s AND "
                          "state = 'running' AND lease_owner LIKE %s",
                          (job, f"%:{server.proc.pid}:%"))


def test_two_processes_share_a_job_doing_every_item_exactly_once(client, server, seeded, standin,
                                                                  tmp_path_factory):
    other = start_engine(tmp_path_factory, seeded, standin, "engine-second")
    try:
        products = new_products(seeded, 40)
        standin.clear()
        standin.script(always(translated(latency=0.05)))
        job = create(client, products, (PL, DE), fields=["name", "meta_title"], mode="overwrite")
        job = client.finished(job["id"], timeout=120)
        assert job["counts"]["done"] == 80
        assert all(standin.counts[(ISO[lang], p)] == 1 for p in products for lang in (PL, DE))
        assert sum(standin.counts.values()) == 80
        stored = proposals(seeded, job["id"])
        assert len(stored) == 160
        assert len({(s["item_id"], s["field"]) for s in stored}) == 160
    finally:
        assert other.stop() == 0


def test_a_killed_process_leaves_its_items_to_the_other_after_the_lease(client, server, seeded,
                                                                       standin, tmp_path_factory):
    products = new_products(seeded, 16)
    standin.script(always(translated(latency=1.5)))
    doomed = start_engine(tmp_path_factory, seeded, standin, "engine-doomed",
                          TRANSLATION_JOBS_CONCURRENCY="8")
    try:
        job = create(client, products, fields=["name"], mode="overwrite")
        wait_until(lambda: len(owned_by(seeded, job["id"], doomed)) >= 2, 30,
                   "the doomed process holds items")
        held = {r["id"] for r in owned_by(seeded, job["id"], doomed)}
        doomed.proc.send_signal(signal.SIGKILL)
        doomed.proc.wait(timeout=10)
        job = client.finished(job["id"], timeout=120)
        assert job["state"] == "done" and job["counts"]["done"] == 16
        rows = {r["id"]: r for r in items(seeded, job["id"])}
        # The killed process's items were taken over once their lease (2 s) ran out.
        assert all(rows[i]["state"] == "done" and rows[i]["attempts"] >= 2 for i in held)
        stored = proposals(seeded, job["id"])
        assert sorted(s["item_id"] for s in stored) == sorted(rows)
    finally:
        doomed.kill()


def test_an_item_whose_lease_lapsed_while_its_worker_calls_is_not_taken_by_a_sibling(
        seeded, openai, standin, fresh_database, tmp_path_factory):
    """The lease of an item in flight runs out as it does when the database was out of reach
    for longer than the lease: the other idle workers of the same process must leave it to the
    worker that still does it, or the item is asked for and paid twice."""
    database = fresh_database("engine_lapse")
    p = 34001
    put_row(database, p, EN, **source_texts(p))
    standin.script(always(translated(latency=3)))
    # The keeper renews every 2 s; the idle workers look for work every 50 ms.
    s = start_engine(tmp_path_factory, database, openai, "engine-lapse",
                     TRANSLATION_JOBS_LEASE_SECONDS="6", TRANSLATION_JOBS_CONCURRENCY="4",
                     TRANSLATION_JOBS_REQUEST_TIMEOUT_SECONDS="10")
    try:
        email, _ = add_account(database)
        c = Jobs(s, sign_in(s, email))
        job = create(c, [p], fields=["name"], mode="overwrite")
        c.wait(job["id"], lambda j: j["counts"]["running"] == 1, what="the item in flight")
        for _ in range(3):
            database.execute("UPDATE orvane_translation_job_items SET lease_expires = "
                             "UTC_TIMESTAMP(3) - INTERVAL 1 SECOND WHERE job_id = %s AND "
                             "state = 'running'", (job["id"],))
            time.sleep(0.3)
        job = c.finished(job["id"])
        [item] = items(database, job["id"])
        assert (item["state"], item["attempts"], standin.counts[("pl", p)]) == ("done", 1, 1)
        assert len(proposals(database, job["id"])) == 1
    finally:
        assert s.stop() == 0


def named_threads(server, name):
    """How many threads of the server's process carry `name`."""
    count = 0
    for task in pathlib.Path(f"/proc/{server.proc.pid}/task").iterdir():
        try:
            count += (task / "comm").read_text().strip() == name
        except OSError:
            pass  # the thread ended meanwhile
    return count


def test_workers_run_only_while_there_is_work(openai, standin, fresh_database, tmp_path_factory):
    """An idle process holds the keeper alone (a worker thread is stack, malloc arena and a
    connection); a job brings the workers up to the concurrency, and they end with it."""
    database = fresh_database("engine_idle")
    products = list(range(34201, 34209))
    for p in products:
        put_row(database, p, EN, **source_texts(p))
    standin.script(always(translated(latency=1)))
    s = start_engine(tmp_path_factory, database, openai, "engine-idle", TRANSLATION_JOBS_CONCURRENCY="3")
    try:
        email, _ = add_account(database)
        c = Jobs(s, sign_in(s, email))
        # Several looks of the keeper (every 50 ms) found nothing.
        time.sleep(0.5)
        assert (named_threads(s, "job keeper"), named_threads(s, "job worker")) == (1, 0)
        job = create(c, products, fields=["name"], mode="overwrite")
        c.wait(job["id"], lambda j: j["counts"]["running"] == 3, what="three items in flight")
        assert named_threads(s, "job worker") == 3
        job = c.finished(job["id"])
        assert job["counts"]["done"] == len(products)
        assert all(standin.counts[("pl", p)] == 1 for p in products)
        wait_until(lambda: named_threads(s, "job worker") == 0, 10, "the workers ended")
        # A second job later starts them again.
        again = create(c, products[:2], fields=["name"], mode="overwrite")
        assert c.finished(again["id"])["counts"]["done"] == 2
    finally:
        assert s.stop() == 0


@pytest.mark.parametrize("zone, p", [("+05:00", 34101), ("-05:00", 34102)])
def test_leases_are_in_utc_whatever_the_sessions_time_zone(private_mariadb, openai, standin,
                                                          tmp_path_factory, zone, p):
    """A session in another zone (or a daylight saving time change) must neither lapse nor
    stretch the leases that other sessions wrote."""
    private_mariadb.execute(f"SET GLOBAL time_zone = '{zone}'")
    database = private_mariadb.fresh_database("engine_zone")
    put_row(database, p, EN, **source_texts(p))
    standin.script(always(translated(latency=2)))
    s = start_engine(tmp_path_factory, database, openai, "engine-zone",
                     TRANSLATION_JOBS_LEASE_SECONDS="30",
                     TRANSLATION_JOBS_REQUEST_TIMEOUT_SECONDS="10")
    try:
        email, _ = add_account(database)
        c = Jobs(s, sign_in(s, email))
        job = create(c, [p], fields=["name"], mode="overwrite")
        c.wait(job["id"], lambda j: j["counts"]["running"] == 1, what="the item in flight")
        left = database.scalar("SELECT TIMESTAMPDIFF(SECOND, UTC_TIMESTAMP(3), lease_expires) "
                               "FROM orvane_translation_job_items WHERE job_id = %s", (job["id"],))
        assert 20 <= left <= 30
        job = c.finished(job["id"])
        assert job["counts"]["done"] == 1 and standin.counts[("pl", p)] == 1
    finally:
        assert s.stop() == 0


def test_a_graceful_stop_gives_items_back_and_a_restart_finishes_the_job(seeded, openai, standin,
                                                                         fresh_database,
                                                                         tmp_path_factory):
    database = fresh_database("engine_restart")
    products = list(range(31001, 31013))
    for p in products:
        put_row(database, p, EN, **source_texts(p))
    # Answers that take longer than the shutdown allows: the calls in flight are abandoned.
    standin.script(always(translated(latency=30)))
    s = start_engine(tmp_path_factory, database, openai, "engine-restart",
                     TRANSLATION_JOBS_REQUEST_TIMEOUT_SECONDS="60")
    email, _ = add_account(database)
    c = Jobs(s, sign_in(s, email))
    job = create(c, products, fields=["name"], mode="overwrite")
    c.wait(job["id"], lambda j: j["counts"]["running"] > 0, what="items in flight")
    assert s.stop(signal.SIGTERM) == 0
    rows = items(database, job["id"])
    # Nothing stays leased to the process that stopped; the abandoned calls are not counted.
    assert {(r["state"], r["attempts"], r["lease_owner"]) for r in rows} == {("queued", 0, None)}
    assert database.scalar("SELECT state FROM orvane_translation_jobs WHERE id = %s",
                           (job["id"],)) == "running"
    standin.script(always(translated()))
    again = start_engine(tmp_path_factory, database, openai, "engine-restarted")
    try:
        c = Jobs(again, sign_in(again, email))
        job = c.finished(job["id"])
        assert job["state"] == "done" and job["counts"]["done"] == 12
        assert len(proposals(database, job["id"])) == 12
    finally:
        assert again.stop() == 0


def test_items_given_back_at_a_stop_after_their_job_was_cancelled_end_cancelled(
        seeded, openai, standin, fresh_database, tmp_path_factory):
    database = fresh_database("engine_cancel_stop")
    products = list(range(31101, 31107))
    for p in products:
        put_row(database, p, EN, **source_texts(p))
    standin.script(always(translated(latency=30)))
    s = start_engine(tmp_path_factory, database, openai, "engine-cancel-stop",
                     TRANSLATION_JOBS_REQUEST_TIMEOUT_SECONDS="60")
    email, _ = add_account(database)
    c = Jobs(s, sign_in(s, email))
    job = create(c, products, fields=["name"], mode="overwrite")
    c.wait(job["id"], lambda j: j["counts"]["running"] > 0, what="items in flight")
    assert c.control(job["id"], "cancel")["state"] == "cancelled"
    # The calls in flight are abandoned by the stop and their items given back.
    assert s.stop(signal.SIGTERM) == 0
    rows = items(database, job["id"])
    assert {(r["state"], r["lease_owner"]) for r in rows} == {("cancelled", None)}


def test_a_database_outage_pauses_claiming_and_loses_no_item(private_mariadb, openai, standin,
                                                             tmp_path_factory):
    database = private_mariadb.fresh_database("engine_outage")
    products = list(range(32001, 32021))
    for p in products:
        put_row(database, p, EN, **source_texts(p))
    standin.script(always(translated(latency=0.2)))
    s = start_engine(tmp_path_factory, database, openai, "engine-outage")
    try:
        email, _ = add_account(database)
        c = Jobs(s, sign_in(s, email))
        job = create(c, products, fields=["name"], mode="overwrite")
        c.wait(job["id"], lambda j: j["counts"]["done"] >= 3, what="some items done")
        private_mariadb.kill()
        time.sleep(2)
        private_mariadb.start()
        # Items whose outcome could not be written during the outage come back after their
        # lease.
        wait_until(lambda: database.scalar(
            "SELECT COUNT(*) FROM orvane_translation_job_items WHERE job_id = %s AND "
            "state <> 'done'", (job["id"],)) == 0, 60, "every item done after the outage")
        rows = items(database, job["id"])
        assert len(rows) == 20
        # Each item's proposal is stored once, however often its request went out.
        stored = proposals(database, job["id"])
        assert sorted(r["item_id"] for r in stored) == sorted(r["id"] for r in rows)
        assert all(standin.counts[("pl", p)] >= 1 for p in products)
        # The outage is told once, and its end.
        assert s.stderr().count("Translation job items cannot be claimed") == 1
        assert s.stderr().count("Translation job items can be claimed again") == 1
    finally:
        assert s.stop() == 0


# --- pacing ---

@pytest.mark.parametrize("reply, wait", [
    (rate_limited(retry_after=2), 2.0),
    (rate_limited(reset_requests="300ms", reset_tokens="1500ms"), 1.5),
], ids=["Retry-After", "the reset headers"])
def test_a_429_holds_every_request_of_the_process_as_long_as_the_api_says(client, seeded, standin,
                                                                          reply, wait):
    products = new_products(seeded, 4)
    arrivals = []

    def answer(key, n, prompt):
        arrivals.append((n, time.monotonic()))
        return reply if n == 1 else translated()

    standin.script(answer)
    job = client.finished(create(client, products, fields=["name"], mode="overwrite")["id"])
    assert job["counts"]["done"] == 4
    first_refusal = min(t for n, t in arrivals if n == 1)
    retries = [t for n, t in arrivals if n > 1]
    assert len(retries) == 4
    # No request of any item went out before the wait the first refusal asked for was over
    # (the back-off alone would be 20 ms).
    assert min(retries) - first_refusal >= wait - 0.1


def test_the_requests_per_minute_space_the_requests_out(seeded, openai, standin, fresh_database,
                                                        tmp_path_factory):
    database = fresh_database("engine_rpm")
    products = list(range(33001, 33006))
    for p in products:
        put_row(database, p, EN, **source_texts(p))
    arrivals = []

    def answer(key, n, prompt):
        arrivals.append(time.monotonic())
        return translated()

    standin.script(answer)
    # 60 a minute: a bucket of one, one more every second.
    s = start_engine(tmp_path_factory, database, openai, "engine-rpm", TRANSLATION_JOBS_RPM="60")
    try:
        email, _ = add_account(database)
        c = Jobs(s, sign_in(s, email))
        job = c.finished(create(c, products, fields=["name"], mode="overwrite")["id"])
        assert job["counts"]["done"] == 5
        arrivals.sort()
        assert len(arrivals) == 5
        assert all(b - a >= 0.9 for a, b in zip(arrivals, arrivals[1:])), arrivals
    finally:
        assert s.stop() == 0
