"""Translation jobs below /api/v1/restricted/translation-jobs against the real MariaDB: a create
stores the job with one queued item per product and target language, or refuses and stores
nothing; the list, one job, its items and proposals; the state changes and the refused ones; the
guard in front; the tables made at start; and creates racing each other storing whole jobs only."""

import threading
import uuid

import pytest
import requests

from test_product_descriptions import JWT_SECRET, PASSWORD, assert_error, start

try:
    import crypt
except ImportError:  # pragma: no cover - the e2e environment has it
    crypt = None

JOBS = "/api/v1/restricted/translation-jobs"
EN, PL, DE, FR_INACTIVE = 1, 2, 3, 4
SHOP = 1
# Products of shop 1 with English texts; "Kubek" names six of them.
PRODUCTS = list(range(7001, 7013))
NAMES = {p: ("Kubek " if p % 2 else "Talerz ") + str(p) for p in PRODUCTS}
JOB_TABLES = ("orvane_translation_jobs", "orvane_translation_job_items",
              "orvane_translation_proposals", "orvane_translation_provenance",
              "orvane_translation_usage")


def add_account(database, approved=True):
    email = f"jobs-{uuid.uuid4().hex[:10]}@jobs.test"
    hashed = crypt.crypt(PASSWORD, crypt.mksalt(crypt.METHOD_BLOWFISH, rounds=1 << 4))
    database.execute(
        "INSERT INTO orvane_customers (email, password, first_name, last_name, is_active, "
        "email_verified) VALUES (%s, %s, 'Ewa', 'Redaktor', 1, 1)", (email, hashed))
    user = database.scalar("SELECT id FROM orvane_customers WHERE email = %s", (email,))
    if approved:
        database.execute("INSERT INTO orvane_account_access (customer_id, approved_at) "
                         "VALUES (%s, NOW(3))", (user,))
    return email, user


def sign_in(server, email):
    r = requests.post(server.url("/api/v1/public/auth/login"),
                      json={"email": email, "password": PASSWORD}, timeout=30)
    assert r.status_code == 200, r.text
    return r.json()["access_token"]


class Client:
    def __init__(self, server, token):
        self.server = server
        self.headers = {"Authorization": f"Bearer {token}"}

    def create(self, body):
        return requests.post(self.server.url(JOBS), json=body, headers=self.headers, timeout=60)

    def get(self, path="", **params):
        return requests.get(self.server.url(JOBS + path), params=params, headers=self.headers,
                            timeout=30)

    def post(self, path, **params):
        return requests.post(self.server.url(JOBS + path), params=params, headers=self.headers,
                             timeout=30)

    def created(self, body):
        r = self.create(body)
        assert r.status_code == 201, r.text
        return r.json()["job"]


def body(**overrides):
    base = {"shop_id": SHOP, "source_lang_id": EN, "target_lang_ids": [PL],
            "product_ids": PRODUCTS[:3]}
    base.update(overrides)
    return {k: v for k, v in base.items() if v is not None}


def row_counts(database):
    return {t: database.scalar(f"SELECT COUNT(*) FROM {t}") for t in JOB_TABLES}


@pytest.fixture(scope="module")
def server(fresh_db, tmp_path_factory):
    with fresh_db.connect() as conn, conn.cursor() as cur:
        cur.execute("INSERT INTO orvane_language (id, name, iso_code, lang_code, date_format, "
                    "date_format_short, active, flag) VALUES (3, 'Deutsch', 'de', 'de-DE', 'd.m.Y', "
                    "'d.m.Y', 1, 'de'), (4, 'Français', 'fr', 'fr-FR', 'd/m/Y', 'd/m/Y', 0, 'fr')")
        cur.executemany("INSERT INTO ps_product_lang (id_product, id_shop, id_lang, link_rewrite, "
                        "name) VALUES (%s, %s, %s, %s, %s)",
                        [(p, SHOP, EN, f"p-{p}", n) for p, n in NAMES.items()] +
                        [(9001, 2, EN, "other-shop", "Kubek of shop 2")])
        conn.commit()
    s = start(tmp_path_factory, fresh_db, "jobs", AUTH_APPROVED_DOMAINS="other.test",
              TRANSLATION_JOBS_WORKERS="false")
    yield s
    assert s.stop() == 0


@pytest.fixture(scope="module")
def client(server, fresh_db):
    email, _ = add_account(fresh_db)
    return Client(server, sign_in(server, email))


# --- create, list, read ---

def test_a_job_by_ids_stores_one_queued_item_per_product_and_language(client, fresh_db):
    job = client.created(body(target_lang_ids=[PL, DE], fields=["name", "description"]))
    assert {k: job[k] for k in ("shop_id", "source_lang_id", "target_lang_ids", "fields", "mode",
                                "apply", "state", "stop_reason", "started_at", "finished_at")} == {
        "shop_id": SHOP, "source_lang_id": EN, "target_lang_ids": [PL, DE],
        "fields": ["description", "name"], "mode": "fill-empty", "apply": "review",
        "state": "queued", "stop_reason": None, "started_at": None, "finished_at": None}
    assert job["counts"] == {"queued": 6, "running": 0, "done": 0, "failed": 0, "cancelled": 0,
                             "total": 6}
    items = fresh_db.query("SELECT product_id, target_lang_id, state, attempts FROM "
                           "orvane_translation_job_items WHERE job_id = %s", (job["id"],))
    assert sorted((i["product_id"], i["target_lang_id"]) for i in items) == sorted(
        (p, t) for p in PRODUCTS[:3] for t in (PL, DE))
    assert {(i["state"], i["attempts"]) for i in items} == {("queued", 0)}

    assert client.get("/job", id=str(job["id"])).json() == {"job": job}
    page = client.get("/items", id=str(job["id"]), limit="4").json()
    assert page["count"] == 6 and len(page["items"]) == 4
    assert client.get("/items", id=str(job["id"]), state="failed").json() == {"items": [],
                                                                              "count": 0}
    assert client.get("/proposals", id=str(job["id"])).json() == {"items": [], "count": 0}


@pytest.mark.parametrize("search, found", [
    ("kubek", [p for p in PRODUCTS if p % 2]),
    ("", PRODUCTS),
], ids=["name contains", "empty search takes every product of the shop"])
def test_a_job_by_search_takes_the_products_of_the_shop_the_search_finds(client, fresh_db, search,
                                                                           found):
    job = client.created(body(product_ids=None, search=search, mode="overwrite", apply="apply"))
    assert (job["mode"], job["apply"], job["counts"]["total"]) == ("overwrite", "apply",
                                                                    len(found))
    assert sorted(r["product_id"] for r in fresh_db.query(
        "SELECT product_id FROM orvane_translation_job_items WHERE job_id = %s",
        (job["id"],))) == found


def test_the_list_is_newest_first_and_paged(client):
    ids = [client.created(body())["id"] for _ in range(3)]
    first = client.get(limit="2").json()
    assert [j["id"] for j in first["items"]] == ids[::-1][:2]
    second = client.get(limit="2", offset="1").json()
    assert [j["id"] for j in second["items"]] == ids[::-1][1:3]
    assert first["count"] == second["count"] >= 3


@pytest.mark.parametrize("path, params, status, error", [
    ("/job", {"id": "999999"}, 404, "err_job_not_found"),
    ("/items", {"id": "999999"}, 404, "err_job_not_found"),
    ("/proposals", {"id": "999999"}, 404, "err_job_not_found"),
    ("/job", {}, 400, "err_bad_attribute"),
    ("/job", {"id": "x"}, 400, "err_bad_attribute"),
    ("/items", {"id": "1", "state": "lost"}, 400, "err_bad_attribute"),
    ("", {"limit": "0"}, 400, "err_bad_attribute"),
    ("", {"limit": "101"}, 400, "err_bad_attribute"),
    ("", {"offset": "-1"}, 400, "err_bad_attribute"),
])
def test_reads_refuse_bad_queries_and_unknown_jobs(client, fresh_db, path, params, status, error):
    assert_error(client.get(path, **params), status, fresh_db, error)


# --- refused creates change nothing ---

BAD_CREATES = [
    ("target equals source", body(target_lang_ids=[PL, EN]), "err_job_same_language"),
    ("unknown target", body(target_lang_ids=[99]), "err_job_unknown_language"),
    ("inactive target", body(target_lang_ids=[FR_INACTIVE]), "err_job_unknown_language"),
    ("inactive source", body(source_lang_id=FR_INACTIVE), "err_job_unknown_language"),
    ("no targets", body(target_lang_ids=[]), "err_bad_attribute"),
    ("repeated target", body(target_lang_ids=[PL, PL]), "err_bad_attribute"),
    ("too many targets", body(target_lang_ids=list(range(5, 26))), "err_job_too_large"),
    ("no ids", body(product_ids=[]), "err_job_empty_selection"),
    ("no selection", body(product_ids=None), "err_job_empty_selection"),
    ("search finds nothing", body(product_ids=None, search="no such name"),
     "err_job_empty_selection"),
    ("search of another shop", body(product_ids=None, shop_id=3, search=""),
     "err_job_empty_selection"),
    ("ids and search", body(search="kubek"), "err_bad_attribute"),
    ("unknown product", body(product_ids=[PRODUCTS[0], 123456]), "err_job_unknown_product"),
    ("product of another shop", body(product_ids=[9001]), "err_job_unknown_product"),
    ("repeated product", body(product_ids=[PRODUCTS[0]] * 2), "err_bad_attribute"),
    ("too many products", body(product_ids=list(range(1, 10002))), "err_job_too_large"),
    ("unknown field", body(fields=["name", "link_rewrite"]), "err_bad_attribute"),
    ("repeated field", body(fields=["name", "name"]), "err_bad_attribute"),
    ("unknown mode", body(mode="fill"), "err_bad_attribute"),
    ("unknown apply", body(apply="now"), "err_bad_attribute"),
    ("unknown member", body(priority=1), "err_bad_attribute"),
    ("id as text", body(shop_id="1"), "err_invalid_body"),
    ("negative id", body(target_lang_ids=[-2]), "err_invalid_body"),
    ("fractional id", body(product_ids=[7001.5]), "err_invalid_body"),
    ("ids not a list", body(product_ids=7001), "err_invalid_body"),
    ("search not a text", body(product_ids=None, search=["kubek"]), "err_invalid_body"),
    ("fields not texts", body(fields=[1]), "err_invalid_body"),
    ("mode not a text", body(mode=None) | {"mode": None}, "err_invalid_body"),
    ("no shop", body(shop_id=None), "err_invalid_body"),
    ("no source", body(source_lang_id=None), "err_invalid_body"),
]


@pytest.mark.parametrize("case, payload, error", BAD_CREATES, ids=[c[0] for c in BAD_CREATES])
def test_a_refused_create_answers_400_and_stores_nothing(client, fresh_db, case, payload, error):
    before = row_counts(fresh_db)
    assert_error(client.create(payload), 400, fresh_db, error)
    assert row_counts(fresh_db) == before


@pytest.mark.parametrize("data, content_type", [
    ("{", "application/json"),
    ("[]", "application/json"),
    ("shop_id=1", "application/x-www-form-urlencoded"),
    ('{"shop_id": 1}', "text/plain"),
], ids=["broken json", "not an object", "a form", "not json"])
def test_a_body_that_is_no_json_object_is_refused(client, fresh_db, data, content_type):
    before = row_counts(fresh_db)
    r = requests.post(client.server.url(JOBS), data=data, timeout=30,
                      headers={**client.headers, "Content-Type": content_type})
    assert_error(r, 400, fresh_db, "err_invalid_body")
    assert row_counts(fresh_db) == before


def test_a_refusal_is_in_the_requested_language(client, fresh_db):
    r = requests.post(client.server.url(JOBS), json=body(target_lang_ids=[EN]), timeout=30,
                      headers={**client.headers, "Accept-Language": "pl"})
    assert_error(r, 400, fresh_db, "err_job_same_language", iso="pl")


# --- state changes ---

def set_state(database, job, state, started=False):
    """Puts the job in `state` as the workers would leave it: an ended job has its end time and
    a stopped one its reason."""
    ended = state in ("done", "failed", "cancelled")
    reason = "the API refused" if state in ("failed", "paused") else None
    database.execute("UPDATE orvane_translation_jobs SET state = %s, started_at = IF(%s, NOW(3), "
                     "NULL), finished_at = IF(%s, NOW(3), NULL), stop_reason = %s WHERE id = %s",
                     (state, started, ended, reason, job))


def fail_items(database, job, count):
    database.execute("UPDATE orvane_translation_job_items SET state = 'failed', attempts = 3, "
                     "last_error = 'the API refused' WHERE job_id = %s ORDER BY id LIMIT %s",
                     (job, count))


# (from state, started, failed items, action, status, state afterwards)
CHANGES = [
    ("queued", False, 0, "pause", 200, "paused"),
    ("running", True, 0, "pause", 200, "paused"),
    ("paused", False, 0, "resume", 200, "queued"),
    ("paused", True, 0, "resume", 200, "running"),
    ("failed", True, 0, "resume", 200, "running"),
    ("queued", False, 0, "cancel", 200, "cancelled"),
    ("paused", True, 0, "cancel", 200, "cancelled"),
    ("failed", True, 1, "retry-failed", 200, "queued"),
    ("done", True, 1, "retry-failed", 200, "queued"),
    ("running", True, 1, "retry-failed", 200, "running"),
    ("paused", False, 0, "pause", 409, "paused"),
    ("cancelled", False, 0, "pause", 409, "cancelled"),
    ("cancelled", False, 0, "resume", 409, "cancelled"),
    ("done", True, 0, "resume", 409, "done"),
    ("queued", False, 0, "resume", 409, "queued"),
    ("cancelled", False, 0, "cancel", 409, "cancelled"),
    ("done", True, 0, "cancel", 409, "done"),
    ("cancelled", False, 1, "retry-failed", 409, "cancelled"),
    ("done", True, 0, "retry-failed", 409, "done"),
]


@pytest.mark.parametrize("start_state, started, failed, action, status, after", CHANGES,
                         ids=[f"{c[3]} {c[0]}{' started' if c[1] else ''}"
                              f"{' with failed items' if c[2] else ''}" for c in CHANGES])
def test_state_changes_and_their_refusals(client, fresh_db, start_state, started, failed, action,
                                          status, after):
    job = client.created(body())["id"]
    fail_items(fresh_db, job, failed)
    set_state(fresh_db, job, start_state, started)
    r = client.post("/" + action, id=str(job))
    if status == 409:
        assert_error(r, 409, fresh_db, "err_job_state")
    else:
        assert r.status_code == 200, r.text
        assert r.json()["job"]["state"] == after
    shown = client.get("/job", id=str(job)).json()["job"]
    assert shown["state"] == after
    # A job that goes on has neither an end nor a reason to stop; one that ended keeps its end.
    if after in ("queued", "running"):
        assert (shown["finished_at"], shown["stop_reason"]) == (None, None)
    if after in ("done", "cancelled", "failed"):
        assert shown["finished_at"] is not None


@pytest.mark.parametrize("reason, status", [("daily budget reached", 200),
                                            ("OpenAI quota exhausted", 200),
                                            (None, 409)])
def test_pause_of_a_job_the_workers_paused_makes_it_the_persons_pause(client, fresh_db, reason,
                                                                      status):
    job = client.created(body())["id"]
    set_state(fresh_db, job, "paused", started=True)
    fresh_db.execute("UPDATE orvane_translation_jobs SET stop_reason = %s WHERE id = %s",
                     (reason, job))
    r = client.post("/pause", id=str(job))
    assert r.status_code == status, r.text
    shown = client.get("/job", id=str(job)).json()["job"]
    # Without the workers' reason the sweep never resumes it: only a person does.
    assert (shown["state"], shown["stop_reason"]) == ("paused", None)


def test_cancel_cancels_the_queued_items_and_leaves_the_others(client, fresh_db):
    job = client.created(body(product_ids=PRODUCTS[:4]))["id"]
    fail_items(fresh_db, job, 1)
    fresh_db.execute("UPDATE orvane_translation_job_items SET state = 'running' WHERE job_id = %s "
                     "AND state = 'queued' ORDER BY id LIMIT 1", (job,))
    counts = client.post("/cancel", id=str(job)).json()["job"]["counts"]
    assert counts == {"queued": 0, "running": 1, "done": 0, "failed": 1, "cancelled": 2,
                      "total": 4}
    assert client.get("/job", id=str(job)).json()["job"]["finished_at"] is not None


def test_retry_requeues_the_failed_items_and_the_job_shows_their_errors(client, fresh_db):
    job = client.created(body(product_ids=PRODUCTS[:4]))["id"]
    fail_items(fresh_db, job, 2)
    shown = client.get("/job", id=str(job)).json()["job"]
    assert (shown["counts"]["failed"], len(shown["errors"])) == (2, 2)
    assert {e["error"] for e in shown["errors"]} == {"the API refused"}
    retried = client.post("/retry-failed", id=str(job)).json()["job"]
    assert (retried["counts"]["queued"], retried["counts"]["failed"], retried["errors"]) == (
        4, 0, [])
    assert fresh_db.query("SELECT DISTINCT attempts, last_error FROM orvane_translation_job_items "
                          "WHERE job_id = %s", (job,)) == [{"attempts": 0, "last_error": None}]


def test_an_error_sample_holds_at_most_five(client, fresh_db):
    job = client.created(body(product_ids=PRODUCTS[:4], target_lang_ids=[PL, DE]))["id"]
    fail_items(fresh_db, job, 8)
    assert len(client.get("/job", id=str(job)).json()["job"]["errors"]) == 5


@pytest.mark.parametrize("action", ["pause", "resume", "cancel", "retry-failed"])
def test_changes_of_an_unknown_job_or_without_an_id(client, fresh_db, action):
    assert_error(client.post("/" + action, id="999999"), 404, fresh_db, "err_job_not_found")
    assert_error(client.post("/" + action), 400, fresh_db, "err_bad_attribute")


# --- who may ---

ROUTES = [("POST", ""), ("GET", ""), ("GET", "/job"), ("GET", "/items"), ("GET", "/proposals"),
          ("POST", "/pause"), ("POST", "/resume"), ("POST", "/cancel"), ("POST", "/retry-failed"),
          ("GET", "/events")]


@pytest.mark.parametrize("method, path", ROUTES)
def test_unauthenticated_and_unapproved_accounts_are_refused(server, fresh_db, client, method,
                                                             path):
    job = client.created(body())["id"]
    before = row_counts(fresh_db)
    email, _ = add_account(fresh_db, approved=False)
    unapproved = {"Authorization": f"Bearer {sign_in(server, email)}"}
    def send(headers):
        return requests.request(method, server.url(JOBS + path), params={"id": str(job)},
                                json=body(), headers=headers, timeout=30)

    assert send({}).status_code == 401
    assert_error(send(unapproved), 403, fresh_db, "err_account_not_approved")
    assert row_counts(fresh_db) == before
    assert client.get("/job", id=str(job)).json()["job"]["state"] == "queued"


def test_every_approved_account_sees_every_job(server, client, fresh_db):
    job = client.created(body())["id"]
    email, _ = add_account(fresh_db)
    other = Client(server, sign_in(server, email))
    assert other.get("/job", id=str(job)).status_code == 200
    assert job in [j["id"] for j in other.get(limit="100").json()["items"]]


def test_the_job_names_who_created_it(server, fresh_db):
    email, user = add_account(fresh_db)
    assert Client(server, sign_in(server, email)).created(body())["created_by"] == user


# --- the tables and concurrency ---

def test_the_server_makes_the_job_tables_on_a_database_without_them(fresh_database,
                                                                    tmp_path_factory):
    database = fresh_database("jobs_tables")
    for table in JOB_TABLES:
        database.execute(f"DROP TABLE {table}")
    s = start(tmp_path_factory, database, "jobs-tables", TRANSLATION_JOBS_WORKERS="false")
    try:
        present = {r["TABLE_NAME"] for r in database.query(
            "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()")}
        assert set(JOB_TABLES) <= present
        assert database.scalar(
            "SELECT COUNT(*) FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() "
            "AND TABLE_NAME = 'orvane_translation_job_items' AND INDEX_NAME = "
            "'idx_orvane_translation_job_items_key' AND NON_UNIQUE = 0") == 3
    finally:
        assert s.stop() == 0


def test_creates_racing_each_other_store_whole_jobs_only(server, client, fresh_db):
    """Eight clients create at once while another reads the list: every job anyone sees, and
    every job stored, has all its items."""
    before = row_counts(fresh_db)
    last_before = fresh_db.scalar("SELECT COALESCE(MAX(id), 0) FROM orvane_translation_jobs")
    expected_items = len(PRODUCTS) * 2
    results, partial = [], []
    done = threading.Event()
    gate = threading.Barrier(9)

    def create():
        payload = body(product_ids=PRODUCTS, target_lang_ids=[PL, DE])
        gate.wait()
        results.append(client.create(payload).status_code)

    def watch():
        gate.wait()
        while not done.is_set():
            for job in client.get(limit="100").json()["items"]:
                if job["id"] > last_before and job["counts"]["total"] != expected_items:
                    partial.append(job)

    watcher = threading.Thread(target=watch)
    watcher.start()
    threads = [threading.Thread(target=create) for _ in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    done.set()
    watcher.join()
    assert results == [201] * 8
    assert partial == []
    jobs = fresh_db.query("SELECT j.id, j.items_total, COUNT(i.id) AS items FROM "
                          "orvane_translation_jobs j LEFT JOIN orvane_translation_job_items i ON "
                          "i.job_id = j.id GROUP BY j.id, j.items_total")
    assert all(j["items"] == j["items_total"] for j in jobs)
    after = row_counts(fresh_db)
    assert after["orvane_translation_jobs"] == before["orvane_translation_jobs"] + 8
    assert after["orvane_translation_job_items"] == (
        before["orvane_translation_job_items"] + 8 * expected_items)
