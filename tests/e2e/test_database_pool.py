"""The connection pool's limits with statements on connection coroutines, driven against a small
server built on the HTTP framework and the pool alone (tests/e2e/support/pool_server.cpp) with one
connection at most: a statement that finds every connection busy waits at most the pool's wait
limit and then fails with the pool's timeout error, leaving nothing behind; a connection handed
back goes to the statement that has waited longest; a transaction is committed or rolled back
as a whole and leaves its connection out of any transaction."""

import concurrent.futures
import time

import pytest
import requests

from conftest import SUPPORT_DIR, free_port, launch_server

TIMED_OUT = "timed out waiting for a free database connection"
# Between two waiters' requests: enough for the first to be queued before the second arrives.
SPACING = 0.2


@pytest.fixture
def pool_server(fresh_db, tmp_path):
    """pool_server(acquire_seconds): a server whose pool holds one connection."""
    started = []

    def start(acquire_seconds):
        port = free_port()
        s = launch_server(tmp_path, fresh_db.env(), cwd=tmp_path, args=[str(port), "1", str(acquire_seconds)],
                          port=port, binary=SUPPORT_DIR / "pool_server", defaults={}, address=False)
        started.append(s)
        return s

    yield start
    for s in started:
        s.kill()


def get(server, path, **params):
    return requests.get(server.url(path), params=params, timeout=60)


def test_a_statement_waiting_past_the_limit_gets_the_timeout_error_and_nothing_leaks(pool_server):
    server = pool_server(acquire_seconds=1)
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        holder = pool.submit(get, server, "/hold", s=3)
        time.sleep(SPACING)
        began = time.monotonic()
        waiters = [pool.submit(get, server, "/ask", tag=f"late-{i}") for i in range(5)]
        answers = [w.result() for w in waiters]
        waited = time.monotonic() - began
        # Each gave up on its own wait limit, not when the holder let go.
        assert holder.running(), "the holder finished before the waiters gave up"
        assert [(a.status_code, a.text) for a in answers] == [(503, TIMED_OUT)] * 5
        assert waited >= 1
        assert holder.result().status_code == 200
    # The connection the holder handed back went to no departed waiter: it is the only one and
    # serves the next statement at once.
    assert get(server, "/open").text == "1"
    assert (r := get(server, "/ask", tag="after")).status_code == 200 and r.text.startswith("after ")
    assert get(server, "/open").text == "1"


def test_a_connection_handed_back_goes_to_the_longest_waiter(pool_server):
    server = pool_server(acquire_seconds=30)
    tags = [f"w{i}" for i in range(6)]
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        # Held until every waiter has queued.
        holder = pool.submit(get, server, "/hold", s=2)
        time.sleep(SPACING)
        waiters = []
        for tag in tags:
            waiters.append(pool.submit(get, server, "/ask", tag=tag))
            time.sleep(SPACING)
        assert holder.result().status_code == 200
        answers = [w.result() for w in waiters]
    assert all(a.status_code == 200 for a in answers), [a.text for a in answers]
    # "<tag> <how many the connection served before it>": in the order they began to wait.
    assert [a.text for a in answers] == [f"{tag} {i}" for i, tag in enumerate(tags)]
    assert get(server, "/open").text == "1"


@pytest.mark.parametrize("fail, status, stored", [
    ("", 200, ["t", "t-2"]),
    ("body", 503, []),
    ("statement", 503, []),
], ids=["committed", "the body fails", "a statement fails"])
def test_a_transaction_stores_all_or_nothing_and_frees_its_connection(pool_server, fresh_db, fail,
                                                                       status, stored):
    fresh_db.execute("DROP TABLE IF EXISTS pool_tx")
    fresh_db.execute("CREATE TABLE pool_tx (v VARCHAR(64) NOT NULL PRIMARY KEY) ENGINE=InnoDB")
    server = pool_server(acquire_seconds=5)
    r = get(server, "/transact", v="t", fail=fail)
    assert r.status_code == status, r.text
    if fail == "body":
        assert r.text == "body refused"
    assert [row["v"] for row in fresh_db.query("SELECT v FROM pool_tx ORDER BY v")] == stored
    # The one connection serves the next statement on its own: a write outside a transaction is
    # seen by others at once, so no transaction was left open on it.
    assert get(server, "/put", v="after").text == "put"
    assert [row["v"] for row in fresh_db.query("SELECT v FROM pool_tx ORDER BY v")] == sorted(
        stored + ["after"])
    assert get(server, "/open").text == "1"
