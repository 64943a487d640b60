"""The database failing under a mixed load: MariaDB killed (SIGKILL, like a crash) or stalled
(SIGSTOP: its sockets stay, nothing answers) while parallel clients keep sending health probes,
translation and language reads, sign-ins and guarded product reads. Every request answers within
a bound, the outage answers are the server's own, and once the database is back the same server
process serves again with no broken connection left in its pool. Also the pool bound of one open
connection under a parallel mixed load, checked from the database's side."""

import concurrent.futures
import dataclasses
import os
import signal
import statistics
import threading
import time
import uuid
import warnings

import pytest
import requests

from test_database_connection import CONNECTED, log_messages
from test_languages import PL_OK
from test_product_descriptions import GET, JWT_SECRET, PASSWORD, full_row, key, new_product, put_row

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import crypt

# No request may take longer than this while the database is dead or comes back: a statement
# waits at most 5 s to connect and 30 s for each read or write (README, "Limits").
BOUND = 35.0
# A request that waited for a connect attempt to run out would take this long; a refused
# connection to a dead database fails at once.
CONNECT_LIMIT = 5.0
LOAD_THREADS = 8
# Beyond every bound below: a request still open then has hung.
CLIENT_TIMEOUT = 300
AUTH = "/api/v1/public/auth"


# --- the mixed load ---

@dataclasses.dataclass
class Operation:
    """One kind of request with the answers it may get while the database is up or down."""

    name: str
    send: object      # requests.Session -> response
    up: object        # response -> bool: the answer with a working database
    down: object      # response -> bool: the answer without one
    statuses: tuple   # every status it may answer, also while the database goes or comes back
    uses_database: bool = True


def json_of(r):
    try:
        return r.json()
    except ValueError:
        return None


def operations(server, email, token, product):
    bearer = {"Authorization": f"Bearer {token}"}

    def texts_ok(r, message):
        body = json_of(r)
        return (r.status_code == 200 and body is not None and body.get("message") == message
                and body["items"]["2"]["Backend"]["be"]["message_ok"] == PL_OK)

    def product_ok(r):
        body = json_of(r)
        return r.status_code == 200 and body is not None and body.get("product_id") == product

    return [
        Operation("health",
                  lambda s: s.get(server.url("/health"), timeout=CLIENT_TIMEOUT),
                  lambda r: r.status_code == 200 and json_of(r) == {"status": "ok", "app": "Brevando",
                                                                    "version": "1.0.0"},
                  lambda r: r.status_code == 200 and (json_of(r) or {}).get("status") == "ok",
                  (200,), uses_database=False),
        # Texts come from memory; without a database no language is chosen and the message
        # falls back to its key.
        Operation("translations",
                  lambda s: s.get(server.url("/api/v1/translations"), timeout=CLIENT_TIMEOUT,
                                  params={"lang_id": "2", "scope": "Backend", "components": "be"}),
                  lambda r: texts_ok(r, "Tłumaczenia zostały wczytane"),
                  lambda r: texts_ok(r, "translations_loaded"),
                  (200,), uses_database=False),
        Operation("langs",
                  lambda s: s.get(server.url("/api/v1/langs"), params={"lang_id": "2"}, timeout=CLIENT_TIMEOUT),
                  lambda r: r.status_code == 200 and (json_of(r) or {}).get("message") == PL_OK
                  and json_of(r)["count"] == 2,
                  lambda r: r.status_code == 400 and json_of(r) == {"message": "message_nok"},
                  (200, 400)),
        Operation("sign-in",
                  lambda s: s.post(server.url(f"{AUTH}/login"), json={"email": email, "password": PASSWORD},
                                   headers={"Accept-Language": "en"}, timeout=CLIENT_TIMEOUT),
                  lambda r: r.status_code == 200 and bool((json_of(r) or {}).get("access_token")),
                  lambda r: r.status_code == 500 and json_of(r) == {"error": "error.err_internal_server_error"},
                  (200, 500)),
        Operation("product",
                  lambda s: s.get(server.url(GET), params=key(product), headers=bearer, timeout=CLIENT_TIMEOUT),
                  product_ok,
                  # The guard cannot look the account up: try again later, not signed out.
                  lambda r: r.status_code == 503 and json_of(r) == {"error": "error.err_internal_server_error"},
                  (200, 500, 503)),
    ]


@dataclasses.dataclass
class Sample:
    op: Operation
    started: float
    ended: float
    response: object = None
    failure: str = None    # what the client met instead of an answer (timeout, reset, ...)

    @property
    def seconds(self):
        return self.ended - self.started

    def up(self):
        return self.response is not None and self.op.up(self.response)

    def down(self):
        return self.response is not None and self.op.down(self.response)

    def answered(self):
        """One of the operation's statuses with a JSON object: what a request that overlapped
        the database going or coming back may get (one statement worked, the next did not)."""
        return (self.response is not None and self.response.status_code in self.op.statuses
                and isinstance(json_of(self.response), dict))

    def describe(self):
        answer = (f"{self.response.status_code} {self.response.text[:200]!r}" if self.response is not None
                  else self.failure)
        return f"{self.op.name} after {self.seconds:.3f} s: {answer}"


def run_once(op, session):
    started = time.monotonic()
    try:
        r = op.send(session)
        return Sample(op, started, time.monotonic(), response=r)
    except requests.RequestException as e:
        return Sample(op, started, time.monotonic(), failure=f"{type(e).__name__}: {e}")


class MixedLoad:
    """Threads that send the operations in turn, each over a kept-alive connection of its own,
    until `stop`; every request is recorded as a `Sample`."""

    def __init__(self, ops, threads=LOAD_THREADS):
        self.ops = ops
        self.samples = []
        self._lock = threading.Lock()
        self._stop = threading.Event()
        self._threads = [threading.Thread(target=self._run, args=(i,), daemon=True) for i in range(threads)]

    def __enter__(self):
        for t in self._threads:
            t.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def _run(self, index):
        with requests.Session() as session:
            i = index
            while not self._stop.is_set():
                sample = run_once(self.ops[i % len(self.ops)], session)
                i += 1
                with self._lock:
                    self.samples.append(sample)
                if sample.response is None:
                    session.close()

    def stop(self):
        self._stop.set()
        for t in self._threads:
            t.join(timeout=CLIENT_TIMEOUT + 10)
        assert not any(t.is_alive() for t in self._threads), "a load thread is stuck in a request"

    def snapshot(self):
        with self._lock:
            return list(self.samples)

    def wait_for(self, condition, timeout, what):
        """Waits until `condition(samples)` holds."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if condition(self.snapshot()):
                return
            time.sleep(0.05)
        raise AssertionError(f"not within {timeout} s: {what}")


def latency_report(title, samples):
    lines = [title]
    for name in dict.fromkeys(s.op.name for s in samples):
        times = sorted(s.seconds * 1000 for s in samples if s.op.name == name)
        p90 = times[int(len(times) * 0.9) - 1] if len(times) >= 10 else times[-1]
        lines.append(f"  {name:12} n={len(times):5}  median {statistics.median(times):8.2f} ms  "
                     f"p90 {p90:8.2f} ms  max {times[-1]:8.2f} ms")
    return "\n".join(lines)


def all_answered_within_bound(samples):
    late = [s.describe() for s in samples if s.response is None or s.seconds >= BOUND]
    assert late == [], late[:10]


# --- accounts and the server ---

def make_account(database):
    """An active, verified account with a cheap password hash, made in SQL."""
    email = f"load-{uuid.uuid4().hex[:10]}@example.test"
    hashed = crypt.crypt(PASSWORD, crypt.mksalt(crypt.METHOD_BLOWFISH, rounds=1 << 4))
    database.execute(
        "INSERT INTO orvane_customers (email, password, first_name, last_name, is_active, email_verified) "
        "VALUES (%s, %s, 'Lena', 'Last', 1, 1)", (email, hashed))
    return email


def prepared_server(start_server, database, **env):
    """A started server over `database` with one account, its access token and one product row."""
    server = start_server(env={**database.env(), "AUTH_JWT_SECRET": JWT_SECRET, "AUTH_JWT_EXPIRATION": "3600",
                               "AUTH_REFRESH_EXPIRATION": "7200", **env})
    email = make_account(database)
    r = requests.post(server.url(f"{AUTH}/login"), json={"email": email, "password": PASSWORD}, timeout=30)
    assert r.status_code == 200, r.text
    product = new_product()
    put_row(database, product, **full_row(product))
    return server, operations(server, email, r.json()["access_token"], product)


# --- the database failing under load ---

@dataclasses.dataclass
class Fault:
    name: str
    begin: object     # instance -> None: the database goes away
    end: object       # instance -> None: it is back and serving
    bound: float      # no request may take longer meanwhile
    quick: bool       # whether requests fail at once rather than by running into a limit
    least: float      # how long the fault lasts at least


def stall(instance):
    os.kill(instance.pid(), signal.SIGSTOP)


def resume(instance):
    os.kill(instance.pid(), signal.SIGCONT)


FAULTS = [
    # A crash: the connections are reset and new ones refused.
    Fault("killed", lambda i: i.kill(), lambda i: i.start(), BOUND, True, 3.0),
    # A database that stops answering but keeps its sockets: every wait runs into its limit
    # (a statement on a pooled connection: 30 s read, then one fresh connection attempt of 5 s;
    # a new connection: 5 s), and a request makes up to three statements.
    Fault("stalled", stall, resume, 3 * (30 + 5) + 15, False, 10.0),
]


@pytest.mark.parametrize("fault", FAULTS, ids=[f.name for f in FAULTS])
def test_database_failing_under_mixed_load_answers_every_request_and_recovers_without_restart(
        private_mariadb, start_server, fault):
    database = private_mariadb.fresh_database(f"{fault.name}_load")
    server, ops = prepared_server(start_server, database)
    pid = server.proc.pid
    database_ops = [op for op in ops if op.uses_database]

    with MixedLoad(ops) as load:
        try:
            load.wait_for(lambda got: len(got) >= 200, 60, "the load got going")
            fault_began = time.monotonic()
            fault.begin(private_mariadb)
            failed = time.monotonic()

            def outage_seen(got):
                return time.monotonic() - failed >= fault.least and all(
                    sum(1 for s in got if s.op is op and s.started > failed) >= 3 for op in ops)
            load.wait_for(outage_seen, fault.bound * 2, "every operation answered during the outage")
            end_began = time.monotonic()
            fault.end(private_mariadb)
            ended = time.monotonic()

            def recovered_at(got):
                """When every database operation has succeeded once after the database came back."""
                firsts = [min((s.ended for s in got if s.op is op and s.started > ended and s.up()),
                              default=None) for op in database_ops]
                return None if None in firsts else max(firsts)
            load.wait_for(lambda got: recovered_at(got) is not None, fault.bound * 2,
                          "every database operation succeeds again")
            recovered = recovered_at(load.snapshot())
            load.wait_for(lambda got: sum(1 for s in got if s.started > recovered) >= 200, 60,
                          "load ran on after the recovery")
        finally:
            # Threads still waiting on the stalled database end once it runs again.
            if fault.name == "stalled" and private_mariadb.running():
                resume(private_mariadb)
    samples = load.samples

    before = [s for s in samples if s.ended < fault_began]
    outage = [s for s in samples if s.started > failed and s.ended < end_began]
    after = [s for s in samples if s.started > recovered]
    print("\n" + "\n".join([
        latency_report(f"{fault.name}: before ({len(before)} requests)", before),
        latency_report(f"{fault.name}: database gone ({len(outage)} requests in {end_began - failed:.1f} s)",
                       outage),
        latency_report(f"{fault.name}: back ({ended - end_began:.1f} s) until every operation succeeded "
                       f"again ({recovered - ended:.2f} s after)",
                       [s for s in samples if end_began <= s.started <= recovered]),
        latency_report(f"{fault.name}: after the recovery ({len(after)} requests)", after),
    ]))

    late = [s.describe() for s in samples if s.response is None or s.seconds >= fault.bound]
    assert late == [], late[:10]
    assert [s.describe() for s in before if not s.up()] == []
    assert [s.describe() for s in outage if not s.down()] == []
    # Around the fault's start and end a request may meet both states, but it is still answered.
    assert [s.describe() for s in samples if not s.answered()] == []
    if fault.quick:
        # A dead database refuses connections at once: the answers do not wait for limits.
        outage_times = sorted(s.seconds for s in outage)
        assert outage_times[int(len(outage_times) * 0.9)] < CONNECT_LIMIT
    # Once every operation worked again, nothing fails on a connection left over from before.
    assert [s.describe() for s in after if not s.up()] == []

    # A burst on fresh connections: the pool hands out no broken connection.
    def burst(i):
        with requests.Session() as session:
            return run_once(database_ops[i % len(database_ops)], session)
    with concurrent.futures.ThreadPoolExecutor(20) as pool:
        results = list(pool.map(burst, range(200)))
    assert [s.describe() for s in results if not s.up()] == []

    # The same process served throughout, on the pool it opened at start-up.
    assert server.proc.pid == pid and server.proc.poll() is None
    assert log_messages(server.stderr()).count(CONNECTED) == 1
    assert server.stop() == 0


# --- one open connection ---

def test_one_open_connection_serves_a_parallel_mixed_load_one_statement_at_a_time(private_mariadb,
                                                                                   start_server):
    # The database counts connections per user once user statistics are on.
    private_mariadb.execute("SET GLOBAL userstat = 1")
    private_mariadb.execute("FLUSH USER_STATISTICS")
    database = private_mariadb.fresh_database("one_conn")
    server, ops = prepared_server(start_server, database, MaxOpenConns="1")

    with MixedLoad(ops, threads=16) as load:
        load.wait_for(lambda got: len(got) >= 1500, 120, "the load ran")
    samples = load.samples
    print("\n" + latency_report(f"MaxOpenConns=1, 16 parallel clients ({len(samples)} requests)", samples))

    all_answered_within_bound(samples)
    assert [s.describe() for s in samples if not s.up()] == []
    # The clients really overlapped in database requests.
    events = sorted([(s.started, 1) for s in samples if s.op.uses_database] +
                    [(s.ended, -1) for s in samples if s.op.uses_database])
    in_flight, most = 0, 0
    for _, step in events:
        in_flight += step
        most = max(most, in_flight)
    assert most >= 4

    [stats] = private_mariadb.query(
        "SELECT TOTAL_CONNECTIONS, CONCURRENT_CONNECTIONS, DENIED_CONNECTIONS, LOST_CONNECTIONS "
        "FROM information_schema.USER_STATISTICS WHERE USER = %s", (private_mariadb.user,))
    # One connection made at start-up and used for everything: the server never held two.
    assert stats == {"TOTAL_CONNECTIONS": 1, "CONCURRENT_CONNECTIONS": 1, "DENIED_CONNECTIONS": 0,
                     "LOST_CONNECTIONS": 0}
    [row] = private_mariadb.query(
        "SELECT COUNT(*) AS n FROM information_schema.processlist WHERE user = %s", (private_mariadb.user,))
    assert row["n"] == 1
    assert server.stop() == 0
