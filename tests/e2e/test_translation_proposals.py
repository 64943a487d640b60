"""Accepting and rejecting the proposals of translation jobs against the real MariaDB: the texts
land in ps_product_lang with their provenance and reviewer, a rejection changes nothing else, an
edited text is what is saved; a proposal whose source or target changed since it was made is
refused and nothing is overwritten; racing accepts write once; bad bodies change nothing; the
proposal list's filters and change flags; and a person's own save marking the provenance as
reviewed. Jobs, items and proposals are stored directly, as the workers would store them."""

import copy
import hashlib
import itertools
import threading

import pytest
import requests

from test_product_descriptions import assert_error, message, start
from test_translation_jobs import add_account, sign_in

JOBS = "/api/v1/restricted/translation-jobs"
ACCEPT = JOBS + "/proposals/accept"
REJECT = JOBS + "/proposals/reject"
SAVE = "/api/v1/restricted/product-description/save-product-description"
EN, PL, DE = 1, 2, 3
SHOP = 1
MODEL = "gpt-stand-in"
TEXT_COLUMNS = ("description", "description_short", "link_rewrite", "meta_description",
                "meta_keywords", "meta_title", "name", "available_now", "available_later",
                "delivery_in_stock", "delivery_out_stock", "usage")

_products = itertools.count(20001)


def digest(text):
    return hashlib.sha256((text or "").encode()).hexdigest()


def new_product():
    return next(_products)


def put_text(database, product, lang, field, text):
    """Sets one text of a row, making the row when it is missing."""
    database.execute("INSERT IGNORE INTO ps_product_lang (id_product, id_shop, id_lang, "
                     "link_rewrite, name) VALUES (%s, %s, %s, %s, '')",
                     (product, SHOP, lang, f"p-{product}"))
    database.execute(f"UPDATE ps_product_lang SET `{field}` = %s WHERE id_product = %s AND "
                     "id_shop = %s AND id_lang = %s", (text, product, SHOP, lang))


def text_of(database, product, lang, field):
    return database.scalar(f"SELECT `{field}` FROM ps_product_lang WHERE id_product = %s AND "
                           "id_shop = %s AND id_lang = %s", (product, SHOP, lang))


def new_job(database, user, targets=(PL, DE)):
    with database.connect() as conn, conn.cursor() as cur:
        cur.execute("INSERT INTO orvane_translation_jobs (created_by, shop_id, source_lang_id, "
                    "target_lang_ids, fields, state) VALUES (%s, %s, %s, %s, "
                    "'description,name', 'done')",
                    (user, SHOP, EN, ",".join(map(str, targets))))
        return cur.lastrowid


def propose(database, job, product, lang, field, text, *, record_target=True):
    """A proposal of `text` for `field` made from the texts the rows hold now, as a worker
    stores it (with its item); without `record_target` the target's digest is unknown."""
    source = text_of(database, product, EN, field)
    target = text_of(database, product, lang, field)
    with database.connect() as conn, conn.cursor() as cur:
        cur.execute("INSERT INTO orvane_translation_job_items (job_id, product_id, target_lang_id, "
                    "state) VALUES (%s, %s, %s, 'done') ON DUPLICATE KEY UPDATE "
                    "id = LAST_INSERT_ID(id)", (job, product, lang))
        item = cur.lastrowid
        cur.execute("INSERT INTO orvane_translation_proposals (item_id, job_id, product_id, "
                    "shop_id, lang_id, field, text, source_digest, target_digest, model) VALUES "
                    "(%s, %s, %s, %s, %s, %s, %s, %s, %s, %s)",
                    (item, job, product, SHOP, lang, field, text, digest(source),
                     digest(target) if record_target else None, MODEL))
        return cur.lastrowid


def proposal(database, pid):
    return database.query("SELECT state, reviewed_by, reviewed_at FROM "
                          "orvane_translation_proposals WHERE id = %s", (pid,))[0]


def provenance(database, product, lang, field):
    rows = database.query("SELECT source_digest, model, job_id, reviewed_by FROM "
                          "orvane_translation_provenance WHERE product_id = %s AND shop_id = %s "
                          "AND lang_id = %s AND field = %s", (product, SHOP, lang, field))
    return rows[0] if rows else None


def snapshot(database):
    """Everything a review may change."""
    return {
        "proposals": database.query("SELECT * FROM orvane_translation_proposals ORDER BY id"),
        "provenance": database.query("SELECT * FROM orvane_translation_provenance ORDER BY "
                                     "product_id, shop_id, lang_id, field"),
        "texts": database.query("SELECT * FROM ps_product_lang ORDER BY id_product, id_shop, "
                                "id_lang"),
    }


class Reviewer:
    def __init__(self, server, token, user):
        self.server = server
        self.user = user
        self.headers = {"Authorization": f"Bearer {token}"}

    def review(self, path, body, headers=None):
        return requests.post(self.server.url(path), json=body, timeout=60,
                             headers={**self.headers, **(headers or {})})

    def accept(self, body):
        r = self.review(ACCEPT, body)
        assert r.status_code == 200, r.text
        return r.json()

    def reject(self, body):
        r = self.review(REJECT, body)
        assert r.status_code == 200, r.text
        return r.json()

    def proposals(self, job, **params):
        r = requests.get(self.server.url(JOBS + "/proposals"), params={"id": str(job), **params},
                         headers=self.headers, timeout=30)
        assert r.status_code == 200, r.text
        return r.json()


@pytest.fixture(scope="module")
def server(fresh_db, tmp_path_factory):
    fresh_db.execute("INSERT INTO orvane_language (id, name, iso_code, lang_code, date_format, "
                     "date_format_short, active, flag) VALUES (3, 'Deutsch', 'de', 'de-DE', "
                     "'d.m.Y', 'd.m.Y', 1, 'de')")
    s = start(tmp_path_factory, fresh_db, "proposals")
    yield s
    assert s.stop() == 0


def new_reviewer(server, database):
    email, user = add_account(database)
    return Reviewer(server, sign_in(server, email), user)


@pytest.fixture(scope="module")
def reviewer(server, fresh_db):
    return new_reviewer(server, fresh_db)


def source_product(database, **texts):
    product = new_product()
    for field, text in (texts or {"name": "Mug", "description": "<p>A blue mug</p>"}).items():
        put_text(database, product, EN, field, text)
    return product


# --- accepting and rejecting ---

# Each case picks proposals of two products × (pl, de) × (name, description), in creation order
# (product, language, field), by ids or as "all" with optional narrowing.
SELECTIONS = [
    ("one", {"ids": [0]}),
    ("several", {"ids": [5, 0, 3]}),
    ("all", {"all": {}}),
    ("all of one product", {"all": {"product": 1}}),
    ("all of one product and language", {"all": {"product": 0, "lang_id": DE}}),
]
PROPOSED = [(p, lang, field) for p in (0, 1) for lang in (PL, DE) for field in ("name",
                                                                                  "description")]


def proposed_text(p, lang, field):
    return {"name": f"Kubek {p}-{lang}", "description": f"<p>Niebieski kubek {p}-{lang}</p>"}[field]


@pytest.mark.parametrize("verdict", ["accept", "reject"])
@pytest.mark.parametrize("case, selection", SELECTIONS, ids=[s[0] for s in SELECTIONS])
def test_a_review_takes_the_chosen_proposals_and_leaves_the_others(reviewer, fresh_db, verdict,
                                                                   case, selection):
    job = new_job(fresh_db, reviewer.user)
    products = [source_product(fresh_db), source_product(fresh_db)]
    put_text(fresh_db, products[0], DE, "name", "")  # an existing, empty target row
    ids = [propose(fresh_db, job, products[p], lang, field, proposed_text(p, lang, field))
           for p, lang, field in PROPOSED]
    if "ids" in selection:
        chosen = [ids[i] for i in selection["ids"]]
        body = {"job_id": job, "proposals": [{"id": i} for i in chosen]}
    else:
        narrow = selection["all"]
        chosen = [ids[i] for i, (p, lang, _) in enumerate(PROPOSED)
                  if narrow.get("product", p) == p and narrow.get("lang_id", lang) == lang]
        body = {"job_id": job, "all": True}
        if "product" in narrow:
            body["product_id"] = products[narrow["product"]]
        if "lang_id" in narrow:
            body["lang_id"] = narrow["lang_id"]
    answer = reviewer.accept(body) if verdict == "accept" else reviewer.reject(body)

    done = "accepted" if verdict == "accept" else "rejected"
    assert answer == {
        "results": [{"id": i, "result": done, "code": None, "error": None} for i in chosen],
        "counts": {done: len(chosen), "refused": 0}, "remaining": 0}
    for pid, (p, lang, field) in zip(ids, PROPOSED):
        row = proposal(fresh_db, pid)
        landed = text_of(fresh_db, products[p], lang, field)
        record = provenance(fresh_db, products[p], lang, field)
        if pid in chosen:
            assert (row["state"], row["reviewed_by"]) == (done, reviewer.user)
            assert row["reviewed_at"] is not None
        else:
            assert (row["state"], row["reviewed_by"], row["reviewed_at"]) == ("pending", None, None)
        if pid in chosen and verdict == "accept":
            assert landed == proposed_text(p, lang, field)
            source = text_of(fresh_db, products[p], EN, field)
            assert record == {"source_digest": digest(source), "model": MODEL, "job_id": job,
                              "reviewed_by": reviewer.user}
        else:
            assert landed in (None, "")
            assert record is None


def test_an_accepted_edited_text_is_what_is_saved(reviewer, fresh_db):
    job = new_job(fresh_db, reviewer.user)
    product = source_product(fresh_db)
    pid = propose(fresh_db, job, product, PL, "description", "<p>Kubek</p>")
    edited = "<p>Niebieski <strong>kubek</strong></p>"
    answer = reviewer.accept({"job_id": job, "proposals": [{"id": pid, "text": edited}]})
    assert answer["counts"] == {"accepted": 1, "refused": 0}
    assert text_of(fresh_db, product, PL, "description") == edited
    assert provenance(fresh_db, product, PL, "description")["reviewed_by"] == reviewer.user
    assert proposal(fresh_db, pid)["state"] == "accepted"


def test_a_proposal_without_a_recorded_target_fills_an_empty_target(reviewer, fresh_db):
    job = new_job(fresh_db, reviewer.user)
    product = source_product(fresh_db)
    pid = propose(fresh_db, job, product, PL, "name", "Kubek", record_target=False)
    assert reviewer.accept({"job_id": job, "proposals": [{"id": pid}]})["counts"]["accepted"] == 1
    assert text_of(fresh_db, product, PL, "name") == "Kubek"


# --- refusals: nothing is overwritten, the proposal waits ---

def change_source(database, product, pid):
    put_text(database, product, EN, "name", "Mug, now bigger")


def change_target(database, product, pid):
    put_text(database, product, PL, "name", "Kubek Ewy")


def accepted_by_another(database, product, pid):
    database.execute("UPDATE orvane_translation_proposals SET state = 'accepted', reviewed_by = 1, "
                     "reviewed_at = NOW(3) WHERE id = %s", (pid,))


def rejected_by_another(database, product, pid):
    database.execute("UPDATE orvane_translation_proposals SET state = 'rejected', reviewed_by = 1, "
                     "reviewed_at = NOW(3) WHERE id = %s", (pid,))


# (case, field, the row's target text when the proposal is made, whether its digest is recorded,
#  what happens before the accept, the edited text, the code, the proposal's state afterwards)
REFUSALS = [
    ("source changed", "name", None, True, change_source, None, "err_proposal_source_changed",
     "pending"),
    ("source changed, edited text", "name", None, True, change_source, "Kubek",
     "err_proposal_source_changed", "pending"),
    ("target changed by a person", "name", "Kubek", True, change_target, None,
     "err_proposal_target_changed", "pending"),
    ("target emptied by a person", "name", "Kubek", True,
     lambda db, product, pid: put_text(db, product, PL, "name", ""), None,
     "err_proposal_target_changed", "pending"),
    ("target filled, its digest unknown", "name", None, False, change_target, None,
     "err_proposal_target_changed", "pending"),
    ("target row removed", "name", "Kubek", True,
     lambda db, product, pid: db.execute("DELETE FROM ps_product_lang WHERE id_product = %s AND "
                                         "id_lang = %s", (product, PL)), None,
     "err_proposal_target_changed", "pending"),
    ("invalid markup in the edited text, no target row", "description", None, True, None,
     "<p>Kubek", "err_invalid_html", "pending"),
    ("invalid markup in the edited text over a target row", "description", "", True, None,
     "<p>Kubek", "err_invalid_html", "pending"),
    ("unsafe markup in the edited text", "description", None, True, None,
     "<p onclick=\"x()\">Kubek</p>", "err_invalid_html", "pending"),
    ("accepted by someone else", "name", None, True, accepted_by_another, None,
     "err_proposal_reviewed", "accepted"),
    ("rejected by someone else", "name", None, True, rejected_by_another, None,
     "err_proposal_reviewed", "rejected"),
]


def test_an_accept_whose_text_is_stored_but_not_its_provenance_counts_as_accepted(reviewer,
                                                                                 fresh_db):
    job = new_job(fresh_db, reviewer.user)
    product = source_product(fresh_db)
    pid = propose(fresh_db, job, product, PL, "name", "Kubek")
    fresh_db.execute("RENAME TABLE orvane_translation_provenance TO provenance_away")
    try:
        answer = reviewer.accept({"job_id": job, "proposals": [{"id": pid}]})
    finally:
        fresh_db.execute("RENAME TABLE provenance_away TO orvane_translation_provenance")
    # The text is in the shop's row: the proposal is accepted, not offered again.
    assert answer["counts"] == {"accepted": 1, "refused": 0}
    assert text_of(fresh_db, product, PL, "name") == "Kubek"
    assert proposal(fresh_db, pid)["state"] == "accepted"
    assert provenance(fresh_db, product, PL, "name") is None


@pytest.mark.parametrize("case, field, target, record, before, edited, code, state", REFUSALS,
                         ids=[r[0] for r in REFUSALS])
def test_a_refused_accept_overwrites_nothing_and_the_proposal_waits(
        reviewer, fresh_db, case, field, target, record, before, edited, code, state):
    job = new_job(fresh_db, reviewer.user)
    product = source_product(fresh_db)
    if target is not None:
        put_text(fresh_db, product, PL, field, target)
    pid = propose(fresh_db, job, product, PL, field, "<p>Kubek z propozycji</p>",
                  record_target=record)
    if before is not None:
        before(fresh_db, product, pid)
    expected_row = proposal(fresh_db, pid)
    kept = snapshot(fresh_db)

    entry = {"id": pid} if edited is None else {"id": pid, "text": edited}
    answer = reviewer.accept({"job_id": job, "proposals": [entry]})

    text = message(fresh_db, f"error.{code}")
    if code == "err_proposal_target_changed":
        text = text.replace("%s", "Polski")
    assert answer == {"results": [{"id": pid, "result": "refused", "code": code, "error": text}],
                      "counts": {"accepted": 0, "refused": 1}, "remaining": 0}
    assert proposal(fresh_db, pid) == expected_row
    assert expected_row["state"] == state
    assert snapshot(fresh_db) == kept


def test_refusals_are_in_the_requested_language(reviewer, fresh_db):
    job = new_job(fresh_db, reviewer.user)
    product = source_product(fresh_db)
    pid = propose(fresh_db, job, product, DE, "name", "Becher")
    put_text(fresh_db, product, DE, "name", "Tasse")
    r = reviewer.review(ACCEPT, {"job_id": job, "proposals": [{"id": pid}]},
                        headers={"Accept-Language": "pl"})
    assert r.json()["results"][0]["error"] == message(
        fresh_db, "error.err_proposal_target_changed", "pl").replace("%s", "Deutsch")


def test_one_refusal_does_not_stop_the_others(reviewer, fresh_db):
    job = new_job(fresh_db, reviewer.user)
    product = source_product(fresh_db)
    first = propose(fresh_db, job, product, PL, "name", "Kubek")
    second = propose(fresh_db, job, product, PL, "description", "<p>Kubek</p>")
    third = propose(fresh_db, job, product, DE, "name", "Becher")
    change_target(fresh_db, product, first)
    answer = reviewer.accept({"job_id": job, "all": True})
    assert [(r["id"], r["result"], r["code"]) for r in answer["results"]] == [
        (first, "refused", "err_proposal_target_changed"), (second, "accepted", None),
        (third, "accepted", None)]
    assert answer["counts"] == {"accepted": 2, "refused": 1}
    assert (text_of(fresh_db, product, PL, "name"), text_of(fresh_db, product, DE, "name")) == (
        "Kubek Ewy", "Becher")
    # The refused proposal still waits: accepting all again refuses it again.
    again = reviewer.accept({"job_id": job, "all": True})
    assert [(r["id"], r["code"]) for r in again["results"]] == [
        (first, "err_proposal_target_changed")]


def store_many(database, job, product, count, source_text):
    """`count` proposals for the name of `product` in Polish, made from `source_text`."""
    with database.connect() as conn, conn.cursor() as cur:
        cur.execute("INSERT INTO orvane_translation_job_items (job_id, product_id, "
                    "target_lang_id, state) VALUES (%s, %s, %s, 'done')", (job, product, PL))
        item = cur.lastrowid
        cur.executemany("INSERT INTO orvane_translation_proposals (item_id, job_id, "
                        "product_id, shop_id, lang_id, field, text, source_digest, target_digest, "
                        "model) VALUES (%s, %s, %s, %s, %s, 'name', 'Kubek', %s, %s, %s)",
                        [(item, job, product, SHOP, PL, digest(source_text), digest(None),
                          MODEL)] * count)


def test_a_review_of_all_takes_a_thousand_at_a_time_and_goes_on_past_them(reviewer, fresh_db):
    job = new_job(fresh_db, reviewer.user)
    store_many(fresh_db, job, source_product(fresh_db), 1005, "Mug")
    first = reviewer.reject({"job_id": job, "all": True})
    assert (first["counts"], first["remaining"]) == ({"rejected": 1000, "refused": 0}, 5)
    second = reviewer.reject({"job_id": job, "all": True})
    assert (second["counts"], second["remaining"]) == ({"rejected": 5, "refused": 0}, 0)
    assert reviewer.reject({"job_id": job, "all": True}) == {
        "results": [], "counts": {"rejected": 0, "refused": 0}, "remaining": 0}


def test_refused_proposals_stay_pending_and_the_next_review_of_all_goes_on_past_them(reviewer,
                                                                                   fresh_db):
    """Stale proposals are refused and wait; without going on past them every review of all
    would take the same thousand again."""
    job = new_job(fresh_db, reviewer.user)
    store_many(fresh_db, job, source_product(fresh_db), 1003, "an older source")
    first = reviewer.accept({"job_id": job, "all": True})
    assert (first["counts"], first["remaining"]) == ({"accepted": 0, "refused": 1000}, 3)
    last = first["results"][-1]["id"]
    second = reviewer.accept({"job_id": job, "all": True, "after_id": last})
    assert (second["counts"], second["remaining"]) == ({"accepted": 0, "refused": 3}, 0)
    assert min(r["id"] for r in second["results"]) > last
    assert fresh_db.scalar("SELECT COUNT(*) FROM orvane_translation_proposals WHERE job_id = %s "
                           "AND state = 'pending'", (job,)) == 1003


# --- races ---

def race(count, action):
    """Runs `action(i)` on `count` threads released together; their results in thread order."""
    gate = threading.Barrier(count)
    results = [None] * count

    def run(i):
        gate.wait()
        results[i] = action(i)

    threads = [threading.Thread(target=run, args=(i,)) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return results


def test_racing_accepts_of_one_proposal_write_it_once(server, fresh_db):
    """Eight reviewers accept the same proposal at once, each with a text of their own: one of
    them wins, the others are told it was reviewed, and the row holds the winner's text."""
    reviewers = [new_reviewer(server, fresh_db) for _ in range(8)]
    for _ in range(5):
        job = new_job(fresh_db, reviewers[0].user)
        product = source_product(fresh_db)
        pid = propose(fresh_db, job, product, PL, "name", "Kubek")
        answers = race(8, lambda i: reviewers[i].accept(
            {"job_id": job, "proposals": [{"id": pid, "text": f"Kubek {i}"}]})["results"][0])
        winners = [i for i, a in enumerate(answers) if a["result"] == "accepted"]
        assert len(winners) == 1, answers
        assert {a["code"] for i, a in enumerate(answers) if i != winners[0]} == {
            "err_proposal_reviewed"}
        winner = reviewers[winners[0]].user
        assert text_of(fresh_db, product, PL, "name") == f"Kubek {winners[0]}"
        assert (proposal(fresh_db, pid)["reviewed_by"],
                provenance(fresh_db, product, PL, "name")["reviewed_by"]) == (winner, winner)


def test_racing_accepts_of_two_jobs_proposals_for_one_text_keep_one(server, fresh_db):
    """Two jobs proposed a text for the same empty field; accepted at once, one lands and the
    other is refused rather than written over it."""
    reviewers = [new_reviewer(server, fresh_db) for _ in range(2)]
    for _ in range(8):
        product = source_product(fresh_db)
        pids = []
        jobs = []
        for i in range(2):
            jobs.append(new_job(fresh_db, reviewers[0].user))
            pids.append(propose(fresh_db, jobs[i], product, PL, "name", f"Kubek z zadania {i}"))
        answers = race(2, lambda i: reviewers[i].accept(
            {"job_id": jobs[i], "proposals": [{"id": pids[i]}]})["results"][0])
        winners = [i for i, a in enumerate(answers) if a["result"] == "accepted"]
        assert len(winners) == 1, answers
        loser = answers[1 - winners[0]]
        assert loser["code"] in ("err_proposal_target_changed", "err_row_changed"), answers
        assert text_of(fresh_db, product, PL, "name") == f"Kubek z zadania {winners[0]}"
        assert proposal(fresh_db, pids[1 - winners[0]])["state"] == "pending"


# --- bad requests change nothing ---

BAD_BODIES = [
    ("unknown member", {"all": True, "later": 1}, 400, "err_bad_attribute"),
    ("job id as text", {"job_id": "1", "all": True}, 400, "err_invalid_body"),
    ("no job id", {"all": True, "job_id": None}, 400, "err_invalid_body"),
    ("both ids and all", {"all": True, "proposals": "own"}, 400, "err_bad_attribute"),
    ("neither ids nor all", {}, 400, "err_bad_attribute"),
    ("all false", {"all": False}, 400, "err_bad_attribute"),
    ("all not a boolean", {"all": 1}, 400, "err_invalid_body"),
    ("empty list", {"proposals": []}, 400, "err_bad_attribute"),
    ("over a thousand ids", {"proposals": [{"id": i} for i in range(1, 1002)]}, 400,
     "err_bad_attribute"),
    ("repeated id", {"proposals": "own twice"}, 400, "err_bad_attribute"),
    ("proposal without an id", {"proposals": [{"text": "Kubek"}]}, 400, "err_invalid_body"),
    ("proposal no object", {"proposals": [1]}, 400, "err_invalid_body"),
    ("zero id", {"proposals": [{"id": 0}]}, 400, "err_invalid_body"),
    ("negative id", {"proposals": [{"id": -3}]}, 400, "err_invalid_body"),
    ("fractional id", {"proposals": [{"id": 1.5}]}, 400, "err_invalid_body"),
    ("text not a text", {"proposals": [{"id": "own", "text": 5}]}, 400, "err_invalid_body"),
    ("unknown member of a proposal", {"proposals": [{"id": "own", "state": "accepted"}]}, 400,
     "err_bad_attribute"),
    ("product without all", {"proposals": "own", "product_id": 1}, 400, "err_bad_attribute"),
    ("language without all", {"proposals": "own", "lang_id": PL}, 400, "err_bad_attribute"),
    ("going on from without all", {"proposals": "own", "after_id": 1}, 400, "err_bad_attribute"),
    ("going on from no id", {"all": True, "after_id": "1"}, 400, "err_invalid_body"),
    ("id of another job", {"proposals": "other"}, 400, "err_proposal_not_found"),
    ("own and another job's id", {"proposals": "own and other"}, 400, "err_proposal_not_found"),
    ("unknown id", {"proposals": [{"id": 999999999}]}, 400, "err_proposal_not_found"),
    ("unknown job", {"job_id": 999999999, "all": True}, 404, "err_job_not_found"),
]


@pytest.mark.parametrize("path", [ACCEPT, REJECT], ids=["accept", "reject"])
@pytest.mark.parametrize("case, body, status, error", BAD_BODIES, ids=[c[0] for c in BAD_BODIES])
def test_a_bad_review_answers_its_error_and_changes_nothing(reviewer, fresh_db, path, case, body,
                                                            status, error):
    job, other = new_job(fresh_db, reviewer.user), new_job(fresh_db, reviewer.user)
    product = source_product(fresh_db)
    own = propose(fresh_db, job, product, PL, "name", "Kubek")
    foreign = propose(fresh_db, other, product, DE, "name", "Becher")
    lists = {"own": [{"id": own}], "own twice": [{"id": own}, {"id": own}],
             "other": [{"id": foreign}], "own and other": [{"id": own}, {"id": foreign}]}
    payload = {"job_id": job, **copy.deepcopy(body)}
    payload = {k: v for k, v in payload.items() if v is not None}
    if isinstance(payload.get("proposals"), str):
        payload["proposals"] = lists[payload["proposals"]]
    for entry in payload.get("proposals", []):
        if isinstance(entry, dict) and entry.get("id") == "own":
            entry["id"] = own
    before = snapshot(fresh_db)
    assert_error(reviewer.review(path, payload), status, fresh_db, error)
    assert snapshot(fresh_db) == before


@pytest.mark.parametrize("path", [ACCEPT, REJECT], ids=["accept", "reject"])
@pytest.mark.parametrize("data, content_type", [
    ("{", "application/json"),
    ("[]", "application/json"),
    ("job_id=1&all=true", "application/x-www-form-urlencoded"),
    ('{"job_id": 1, "all": true}', "text/plain"),
], ids=["broken json", "not an object", "a form", "not json"])
def test_a_body_that_is_no_json_object_is_refused(reviewer, fresh_db, path, data, content_type):
    before = snapshot(fresh_db)
    r = requests.post(reviewer.server.url(path), data=data, timeout=30,
                      headers={**reviewer.headers, "Content-Type": content_type})
    assert_error(r, 400, fresh_db, "err_invalid_body")
    assert snapshot(fresh_db) == before


def test_a_rejection_cannot_carry_an_edited_text(reviewer, fresh_db):
    job = new_job(fresh_db, reviewer.user)
    pid = propose(fresh_db, job, source_product(fresh_db), PL, "name", "Kubek")
    assert_error(reviewer.review(REJECT, {"job_id": job, "proposals": [{"id": pid, "text": "x"}]}),
                 400, fresh_db, "err_bad_attribute")
    assert proposal(fresh_db, pid)["state"] == "pending"


@pytest.mark.parametrize("path", [ACCEPT, REJECT], ids=["accept", "reject"])
def test_reviews_need_an_approved_account(server, reviewer, fresh_db, path):
    job = new_job(fresh_db, reviewer.user)
    pid = propose(fresh_db, job, source_product(fresh_db), PL, "name", "Kubek")
    email, _ = add_account(fresh_db, approved=False)
    unapproved = {"Authorization": f"Bearer {sign_in(server, email)}"}
    body = {"job_id": job, "proposals": [{"id": pid}]}
    assert requests.post(server.url(path), json=body, timeout=30).status_code == 401
    assert_error(requests.post(server.url(path), json=body, headers=unapproved, timeout=30), 403,
                 fresh_db, "err_account_not_approved")
    assert proposal(fresh_db, pid)["state"] == "pending"


# --- the list: filters and what changed since ---

def test_the_list_flags_changed_sources_and_targets_and_accepting_agrees(reviewer, fresh_db):
    job = new_job(fresh_db, reviewer.user)
    product = source_product(fresh_db)
    put_text(fresh_db, product, DE, "description", "<p>Tasse</p>")
    kept = propose(fresh_db, job, product, PL, "name", "Kubek")
    source = propose(fresh_db, job, product, PL, "description", "<p>Kubek</p>")
    target = propose(fresh_db, job, product, DE, "name", "Becher")
    unknown_empty = propose(fresh_db, job, product, DE, "meta_title", "Becher",
                            record_target=False)
    unknown_filled = propose(fresh_db, job, product, DE, "description", "<p>Becher</p>",
                             record_target=False)
    put_text(fresh_db, product, EN, "description", "<p>A red mug</p>")
    put_text(fresh_db, product, DE, "name", "Tasse")

    flags = {p["id"]: (p["source_changed"], p["target_changed"])
             for p in reviewer.proposals(job)["items"]}
    assert flags == {kept: (False, False), source: (True, False), target: (False, True),
                     unknown_empty: (False, False), unknown_filled: (True, True)}
    shown = reviewer.proposals(job)["items"][0]
    assert (shown["target_digest"], shown["state"]) == (digest(None), "pending")

    answer = reviewer.accept({"job_id": job, "all": True})
    assert {r["id"]: r["code"] for r in answer["results"]} == {
        kept: None, source: "err_proposal_source_changed", target: "err_proposal_target_changed",
        unknown_empty: None, unknown_filled: "err_proposal_source_changed"}
    # Accepted, a target holds the proposal's text, no longer the one it was made over.
    after = {p["id"]: (p["source_changed"], p["target_changed"])
             for p in reviewer.proposals(job, state="accepted")["items"]}
    assert after == {kept: (False, True), unknown_empty: (False, True)}


def test_the_list_filters_by_state_product_and_language(reviewer, fresh_db):
    job = new_job(fresh_db, reviewer.user)
    first, second = source_product(fresh_db), source_product(fresh_db)
    ids = {(p, lang): propose(fresh_db, job, p, lang, "name", "Kubek")
           for p in (first, second) for lang in (PL, DE)}
    reviewer.reject({"job_id": job, "proposals": [{"id": ids[(first, PL)]}]})

    def listed(**params):
        page = reviewer.proposals(job, **params)
        assert page["count"] == len(page["items"])
        return sorted(p["id"] for p in page["items"])

    assert listed() == sorted(ids.values())
    assert listed(state="rejected") == [ids[(first, PL)]]
    assert listed(state="pending", product_id=str(first)) == [ids[(first, DE)]]
    assert listed(target_lang_id=str(PL)) == sorted([ids[(first, PL)], ids[(second, PL)]])
    assert listed(product_id=str(second), target_lang_id=str(DE)) == [ids[(second, DE)]]
    assert listed(state="accepted") == []


@pytest.mark.parametrize("params", [{"state": "lost"}, {"product_id": "x"}, {"target_lang_id": "0"},
                                    {"product_id": "-1"}], ids=lambda p: "&".join(p))
def test_the_list_refuses_bad_filters(reviewer, fresh_db, params):
    job = new_job(fresh_db, reviewer.user)
    r = requests.get(reviewer.server.url(JOBS + "/proposals"),
                     params={"id": str(job), **params}, headers=reviewer.headers, timeout=30)
    assert_error(r, 400, fresh_db, "err_bad_attribute")


# --- a person's own save ---

def test_a_persons_save_marks_the_provenance_of_what_it_wrote_as_reviewed(server, reviewer,
                                                                          fresh_db):
    job = new_job(fresh_db, reviewer.user)
    product = source_product(fresh_db)
    for field in ("name", "description"):
        propose(fresh_db, job, product, PL, field, "<p>Kubek</p>")
        fresh_db.execute("INSERT INTO orvane_translation_provenance (product_id, shop_id, lang_id, "
                         "field, source_digest, model, job_id) VALUES (%s, %s, %s, %s, %s, %s, %s)",
                         (product, SHOP, PL, field, digest("x"), MODEL, job))
    editor = new_reviewer(server, fresh_db)
    r = requests.post(server.url(SAVE), params={"productID": str(product), "productShopID": "1",
                                                "productLangID": str(PL)},
                      json={"name": "Kubek Ewy", "meta_title": "Kubek"},
                      headers=editor.headers, timeout=30)
    assert r.status_code == 200, r.text
    assert r.json() == {
        "message": message(fresh_db, "product_description.successfully_updated_fields")}
    assert provenance(fresh_db, product, PL, "name") == {
        "source_digest": digest("x"), "model": MODEL, "job_id": job, "reviewed_by": editor.user}
    assert provenance(fresh_db, product, PL, "description")["reviewed_by"] is None
    # A field that no machine translated gets no record.
    assert provenance(fresh_db, product, PL, "meta_title") is None
