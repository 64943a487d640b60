"""GET /api/v1/translations/reload, which anyone may call, against many calls at once: reloads
asked for while one runs wait for it and answer with its result, so a burst costs the database
one load (five statements) plus the language middleware's one statement per request; and each
client address gets TRANSLATIONS_RELOAD_PER_MINUTE reloads at once, then 429 with Retry-After."""

import concurrent.futures
import http.client
import json
import time

import pytest
import requests

from conftest import launch_server


RELOAD = "/api/v1/translations/reload"
LOAD_STATEMENTS = 5  # the translations' version, the texts, then their languages, scopes and components
# The periodic check of the version would add its statements at any moment: off here.
NO_CHECKS = {"TRANSLATIONS_SYNC_SECONDS": "0"}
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


def burst(port, count):
    with concurrent.futures.ThreadPoolExecutor(count) as pool:
        return list(pool.map(lambda _: reload_from(port), range(count)))


def too_many(database, iso="en"):
    value = database.scalar(
        "SELECT t.data FROM orvane_translations t JOIN orvane_language l ON l.id = t.lang_id "
        "JOIN orvane_components c ON c.id = t.component_id "
        "WHERE l.iso_code = %s AND c.name = 'error' AND t.`key` = 'err_too_many_requests'", (iso,))
    return {"error": value}


def test_a_burst_of_reloads_shares_one_load(fresh_db, tmp_path_factory):
    s = launch_server(tmp_path_factory.mktemp("reload-shared"),
               {**fresh_db.env(), **NO_CHECKS, "TRANSLATIONS_RELOAD_PER_MINUTE": "1000"})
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


def test_reloads_beyond_the_rate_of_an_address_are_refused(fresh_db, tmp_path_factory):
    s = launch_server(tmp_path_factory.mktemp("reload-rate"),
               {**fresh_db.env(), **NO_CHECKS, "TRANSLATIONS_RELOAD_PER_MINUTE": "5"})
    try:
        before = selects(fresh_db)
        results = burst(s.port, 20)
        spent = selects(fresh_db) - before
        statuses = sorted(status for status, _, _ in results)
        assert statuses == [200] * 5 + [429] * 15
        refusal = too_many(fresh_db)
        for status, headers, body in results:
            if status == 429:
                assert body == refusal
                # One reload's share comes back every 12 s.
                assert 1 <= int(headers["retry-after"]) <= 12
            else:
                assert "retry-after" not in headers
        # The refused requests cost only the language middleware's statement.
        assert spent <= 20 + 5 * LOAD_STATEMENTS
        # Another address has its own share; the refusal speaks the request's language.
        assert reload_from(s.port, source="127.0.0.2")[0] == 200
        status, _, body = reload_from(s.port, language="pl")
        assert (status, body) == (429, too_many(fresh_db, "pl"))
        # Other routes are not limited.
        assert requests.get(s.url("/api/v1/langs"), timeout=10).status_code == 200
    finally:
        assert s.stop() == 0


@pytest.mark.parametrize("setting, admitted", [(None, 60), ("0", 70)], ids=["default", "off"])
def test_the_default_rate_and_switching_it_off(fresh_db, tmp_path_factory, setting, admitted):
    s = launch_server(tmp_path_factory.mktemp("reload-default"),
               {**fresh_db.env(), "TRANSLATIONS_RELOAD_PER_MINUTE": setting})
    try:
        statuses = sorted(status for status, _, _ in burst(s.port, 70))
        assert statuses == [200] * admitted + [429] * (70 - admitted)
    finally:
        assert s.stop() == 0
