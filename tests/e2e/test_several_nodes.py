"""Several servers on one database, as behind a balancer: a reload of the translations on one
server reaches the others through the version row they check every TRANSLATIONS_SYNC_SECONDS,
and a database outage during those checks is logged once while the loaded texts stay in use;
GET /ready answers 200 only with a database that answers and the texts loaded, and 503 (or no
connection) from the moment a stop begins, also while a slow request drains, and through the
SERVER_STOP_DELAY_SECONDS in which the server still serves; and a client address in
X-Forwarded-For counts only when a trusted balancer (TRUSTED_PROXIES) sent it."""

import concurrent.futures
import http.client
import json
import signal
import socket
import time

import pytest
import requests

from conftest import free_port, wait_until
from openai_standin import completed
from test_faults_graceful_stop import GatedOpenAI
from test_languages import set_text
from test_product_descriptions import (JWT_SECRET, TRANSLATE, new_product, put_source, sign_in, tagged, tkey,
                                       translated)

SYNC = {"TRANSLATIONS_SYNC_SECONDS": "1"}
CHECK_FAILED = "Translations check failed"
NOT_READY_DATABASE = (503, {"error": "not ready: database"})


def greeting(server):
    r = requests.get(server.url("/api/v1/translations"), params={"lang_id": "1", "scope": "Storefront"},
                     timeout=10)
    assert r.status_code == 200, r.text
    return r.json()["items"]["1"]["Storefront"]["nav"].get("greeting")


def ready(server):
    r = requests.get(server.url("/ready"), timeout=10)
    return r.status_code, r.json()


def version(database):
    return database.scalar("SELECT version FROM orvane_translations_version WHERE id = 1") or 0


def test_a_reload_on_one_server_reaches_the_other(fresh_database, start_server):
    database = fresh_database("nodes")
    set_text(database, 1, "nav.greeting", "Hello", scope="Storefront")
    a = start_server(env={**database.env(), **SYNC})
    b = start_server(env={**database.env(), **SYNC})
    for server in (a, b):
        wait_until(lambda: greeting(server) == "Hello", 10, "the start-up texts")
    before = version(database)

    set_text(database, 1, "nav.greeting", "Good day", scope="Storefront")
    # Nothing reloads by itself: the texts changed, the version did not.
    time.sleep(2.5)
    assert greeting(b) == "Hello"

    r = requests.get(a.url("/api/v1/translations/reload"), timeout=30)
    assert r.status_code == 200, r.text
    assert greeting(a) == "Good day"
    assert version(database) == before + 1
    wait_until(lambda: greeting(b) == "Good day", 10, "the reload on A reached B")
    # The line is written once the new texts serve, so it may come a moment after them.
    wait_until(lambda: "Translations loaded again" in b.stderr(), 5, "B's load logged")
    # A's own reload recorded the version it loaded: its checks load nothing more.
    time.sleep(2.5)
    assert "Translations loaded again" not in a.stderr()


def test_a_database_outage_during_the_checks_is_logged_once_and_the_texts_stay(private_mariadb, start_server):
    database = private_mariadb.fresh_database("outage")
    set_text(database, 1, "nav.greeting", "Hello", scope="Storefront")
    server = start_server(env={**database.env(), **SYNC, "ConnMaxLifetime": "1s"})
    wait_until(lambda: ready(server)[0] == 200, 10, "ready with the database")

    private_mariadb.stop()
    wait_until(lambda: CHECK_FAILED in server.stderr(), 15, "the failed check logged")
    time.sleep(3.5)  # several more failed checks
    assert server.stderr().count(CHECK_FAILED) == 1, server.stderr()
    assert greeting(server) == "Hello"
    assert ready(server) == NOT_READY_DATABASE
    assert requests.get(server.url("/health"), timeout=10).status_code == 200

    private_mariadb.start()
    wait_until(lambda: "Translations check works again" in server.stderr(), 30, "checks working again")
    wait_until(lambda: ready(server)[0] == 200, 10, "ready again")
    assert server.proc.poll() is None


def test_ready_needs_a_database_and_health_does_not(fresh_db, start_server):
    with_db = start_server(env=fresh_db.env())
    wait_until(lambda: ready(with_db)[0] == 200, 10, "ready")
    assert ready(with_db) == (200, {"status": "ready"})
    assert requests.get(with_db.url("/ready"), timeout=10).headers["Cache-Control"] == "no-store"

    nowhere = start_server(env={**fresh_db.env(), "DB_HOST": "127.0.0.1", "DB_PORT": str(free_port())})
    assert ready(nowhere) == NOT_READY_DATABASE
    health = requests.get(nowhere.url("/health"), timeout=10)
    assert health.status_code == 200 and health.json()["status"] == "ok"


def test_ready_probes_share_one_look_at_the_database(fresh_db, start_server):
    server = start_server(env=fresh_db.env())
    wait_until(lambda: ready(server)[0] == 200, 10, "ready")

    def selects():
        return int(fresh_db.query("SHOW GLOBAL STATUS LIKE 'Com_select'")[0]["Value"])

    before = selects()
    began = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        answers = list(pool.map(lambda _: ready(server)[0], range(200)))
    took = time.monotonic() - began
    assert answers == [200] * 200
    # At most one look per started second, plus the translations checks and whatever else runs
    # on the instance meanwhile: far fewer than one statement per probe.
    assert selects() - before < 20 + 2 * (took + 1), (selects() - before, took)


def refused_or_status(port):
    """/ready on a new connection: (status, body), or the name of the connection's failure."""
    try:
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
        conn.request("GET", "/ready")
        r = conn.getresponse()
        status = r.status
        body = json.loads(r.read())
        conn.close()
        return status, body
    except (ConnectionRefusedError, ConnectionResetError, http.client.RemoteDisconnected, socket.timeout) as e:
        return type(e).__name__, None


def test_ready_is_never_200_once_a_stop_begins_while_a_slow_request_drains(fresh_db, start_server):
    gated = GatedOpenAI().start()
    try:
        server = start_server(env={**fresh_db.env(), "AUTH_JWT_SECRET": JWT_SECRET, "AUTH_JWT_EXPIRATION": "3600",
                                   "AUTH_REFRESH_EXPIRATION": "7200", "OPENAI_API_KEY": "sk-graceful-stop",
                                   "OPENAI_BASE_URL": gated.base_url})
        wait_until(lambda: ready(server)[0] == 200, 10, "ready")
        token = sign_in(server, fresh_db)
        product = new_product()
        source = put_source(fresh_db, product)
        gated.reply(completed([tagged(translated(source))]))
        with concurrent.futures.ThreadPoolExecutor(1) as pool:
            slow = pool.submit(requests.get, server.url(TRANSLATE), params=tkey(product), timeout=60,
                               headers={"Authorization": f"Bearer {token}"})
            gated.wait_for_arrivals(1, 30)
            server.proc.send_signal(signal.SIGTERM)
            wait_until(lambda: "Shutting down server" in server.stderr(), 5, "the stop begun")
            seen = [refused_or_status(server.port) for _ in range(20)]
            assert all(s[0] != 200 for s in seen), seen
            assert all(s == (503, {"error": "not ready: stopping"}) or isinstance(s[0], str) for s in seen), seen
            assert server.proc.poll() is None, server.stderr()
            gated.release()
            assert slow.result().status_code == 200
        assert server.proc.wait(timeout=30) == 0
    finally:
        gated.stop()


STOPPING = (503, {"error": "not ready: stopping"})
DELAY_BEGUN = "Stop signal received: not ready"


@pytest.mark.parametrize("delay, second_signal", [
    # Through the delay the balancer's probe sees the 503 while everything else is served, on new
    # connections and on one kept alive from before the signal; then the port closes.
    ("5", False),
    # A second signal ends even a long delay at once.
    ("600", True),
    # No delay, the default: the port closes at once, as it always did.
    (None, False),
])
def test_a_stop_delay_serves_on_while_ready_says_stopping(fresh_db, start_server, delay, second_signal):
    env = dict(fresh_db.env())
    if delay is not None:
        env["SERVER_STOP_DELAY_SECONDS"] = delay
    server = start_server(env=env)
    wait_until(lambda: ready(server)[0] == 200, 10, "ready")
    kept = requests.Session()
    assert kept.get(server.url("/api/v1/langs"), timeout=10).status_code == 200

    server.proc.send_signal(signal.SIGTERM)
    if delay is not None:
        wait_until(lambda: DELAY_BEGUN in server.stderr(), 5, "the delay begun")
        if second_signal:
            server.proc.send_signal(signal.SIGTERM)
        else:
            for _ in range(3):
                assert refused_or_status(server.port) == STOPPING
                fresh = requests.get(server.url("/api/v1/langs"), timeout=10)
                assert fresh.status_code == 200, fresh.text
                assert fresh.json()["items"]
                assert kept.get(server.url("/api/v1/langs"), timeout=10).status_code == 200
            assert server.proc.poll() is None, server.stderr()
            assert "Shutting down server" not in server.stderr()
    # Far sooner than the long delay would end: a second signal or no delay closes the port now.
    wait_until(lambda: refused_or_status(server.port)[0] == "ConnectionRefusedError", 20, "the port closed")
    assert server.proc.wait(timeout=30) == 0, server.stderr()
    err = server.stderr()
    assert (DELAY_BEGUN in err) == (delay is not None), err
    assert "Server exited cleanly" in err


def reload_from(port, source, forwarded=None):
    headers = {"X-Forwarded-For": forwarded} if forwarded else {}
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30, source_address=(source, 0))
    try:
        conn.request("GET", "/api/v1/translations/reload", headers=headers)
        r = conn.getresponse()
        r.read()
        return r.status
    finally:
        conn.close()


@pytest.mark.parametrize("balancer, trusted, want", [
    # No balancer trusted: every forged address is the same client, the peer, and its one reload
    # a minute is spent by the first request.
    ("127.0.0.3", "", [200, 429, 429]),
    # Another balancer trusted: this peer's word counts for nothing.
    ("127.0.0.3", "127.0.0.4", [200, 429, 429]),
    # The peer is the trusted balancer: each forwarded client has a reload of its own, and a
    # forged prefix before the address the balancer appended changes nothing.
    ("127.0.0.3", "127.0.0.3", [200, 200, 200]),
])
def test_a_forwarded_address_counts_only_from_a_trusted_balancer(fresh_db, start_server, balancer, trusted, want):
    server = start_server(env={**fresh_db.env(), "TRANSLATIONS_RELOAD_PER_MINUTE": "1",
                               "TRUSTED_PROXIES": trusted})
    clients = ["198.51.100.1", "198.51.100.2", "6.6.6.6, 198.51.100.3"]
    got = [reload_from(server.port, balancer, forwarded) for forwarded in clients]
    assert got == want

    # The request log names the address the limits used.
    def logged_lines():
        return [line for line in server.stdout().splitlines() if "/api/v1/translations/reload" in line]

    wait_until(lambda: len(logged_lines()) == 3, 5, "three request log lines")
    logged = logged_lines()
    if want == [200, 200, 200]:
        # Each line is written after its answer went out, so on a busy machine two may swap.
        assert not any("6.6.6.6" in line for line in logged)
        for client in ["198.51.100.1", "198.51.100.2", "198.51.100.3"]:
            assert sum(client in line for line in logged) == 1, (client, logged)
    else:
        assert all(balancer in line and "198.51.100" not in line for line in logged)
