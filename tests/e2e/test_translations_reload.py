"""GET /api/v1/translations/reload, which anyone may call, against many calls at once: reloads
asked for while one runs wait for it and answer with its result, so a burst costs the database
one load (four statements) plus the language middleware's one statement per request."""

import concurrent.futures
import http.client
import json
import time


from test_languages import launch

RELOAD = "/api/v1/translations/reload"
LOAD_STATEMENTS = 4  # texts, then their languages, scopes and components
BURST = 24


def selects(database):
    return int(database.query("SHOW GLOBAL STATUS LIKE 'Com_select'")[0]["Value"])


def waiting_for_the_texts(database):
    """Statements of other connections held by the lock on orvane_translations."""
    return [p for p in database.query("SHOW FULL PROCESSLIST")
            if "orvane_translations" in (p["Info"] or "") and "lock" in (p["State"] or "").lower()]


def wait_until(condition, what, timeout=30):
    deadline = time.monotonic() + timeout
    while not condition():
        assert time.monotonic() < deadline, f"not within {timeout} s: {what}"
        time.sleep(0.01)


def reload_from(port, source="127.0.0.1", language=None):
    """One reload from the loopback address `source`: (status, headers, JSON body)."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60, source_address=(source, 0))
    try:
        conn.request("GET", RELOAD, headers={"Accept-Language": language} if language else {})
        r = conn.getresponse()
        return r.status, {k.lower(): v for k, v in r.getheaders()}, json.loads(r.read())
    finally:
        conn.close()


def test_a_burst_of_reloads_shares_one_load(fresh_db, tmp_path_factory):
    s = launch(tmp_path_factory.mktemp("reload-shared"),
               fresh_db.env())
    try:
        assert reload_from(s.port)[0] == 200
        before = selects(fresh_db)
        # The load waits at the texts table until every request of the burst has come.
        locker = fresh_db.connect()
        with locker.cursor() as cur:
            cur.execute("LOCK TABLES orvane_translations WRITE")
        try:
            with concurrent.futures.ThreadPoolExecutor(BURST) as pool:
                answers = [pool.submit(reload_from, s.port) for _ in range(BURST)]
                # Every request has passed the language middleware, and a load waits.
                wait_until(lambda: selects(fresh_db) - before >= BURST and waiting_for_the_texts(fresh_db),
                           "every request arrived and a load waits for the texts")
                with locker.cursor() as cur:
                    cur.execute("UNLOCK TABLES")
                results = [a.result() for a in answers]
        finally:
            locker.close()
        assert [status for status, _, _ in results] == [200] * BURST
        assert all(body["items"] == {"status": "success"} for _, _, body in results)
        # One statement per request for its language, and one load for all of them.
        assert selects(fresh_db) - before == BURST + LOAD_STATEMENTS
        # A reload asked for after that load starts a load of its own.
        assert reload_from(s.port)[0] == 200
        assert selects(fresh_db) - before == BURST + 1 + 2 * LOAD_STATEMENTS
    finally:
        assert s.stop() == 0
