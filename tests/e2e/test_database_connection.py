"""The one database connection: its start-up log lines, a server that runs without it, the
statement error log, the pool limit, and a database that dies or comes up while the server runs."""

import concurrent.futures
import os
import re
import subprocess
import time

import pytest
import requests

from conftest import BIN, PASSTHROUGH, free_port, launch_server
from test_languages import EN_OK, PL_OK

PREFIX = r"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d "
CONNECTED = "✓ Database connection established successfully"
NOT_CONNECTED = re.compile(
    PREFIX + r'ERROR ⚠️ No connection to database was possible to establish '
             r'error="failed to connect to database: (.+)"')
STATEMENT = re.compile(PREFIX + r"(\S+:\d+) (.+) \[(\d+\.\d{3})ms\] \[rows:(\d+|-)\] (.+)")

# Any single request, even with the database gone, must answer within this many seconds.
BOUND = 15


def log_messages(text):
    """Standard-log lines without their date and time, in order."""
    return [line[20:] for line in text.splitlines() if re.match(PREFIX, line)]


def statement_lines(server):
    return [m for m in map(STATEMENT.fullmatch, server.stdout().splitlines()) if m]


def settle(server):
    """Returns once every log line of the requests made so far is written: the request log line
    of a later request shows last."""
    marker = f"/settle-{time.monotonic_ns()}"
    requests.get(server.url(marker), timeout=BOUND)
    assert server.wait_stdout(marker)


def timed(server, path, **kwargs):
    started = time.monotonic()
    r = requests.get(server.url(path), timeout=BOUND + 5, **kwargs)
    return r, time.monotonic() - started


@pytest.fixture(scope="module")
def server(fresh_db, tmp_path_factory):
    s = launch_server(tmp_path_factory.mktemp("connected"), fresh_db.env())
    yield s
    assert s.stop() == 0


# --- start-up ---

def test_reachable_database_is_announced_once_before_the_server_starts(server):
    messages = log_messages(server.stderr())
    assert messages.count(CONNECTED) == 1
    assert not any(NOT_CONNECTED.fullmatch(line) for line in server.stderr().splitlines())
    connected = messages.index(CONNECTED)
    loaded = messages.index("Translations loaded successfully on startup")
    starting = next(i for i, m in enumerate(messages) if m.startswith("Starting server on "))
    assert connected < loaded < starting


def test_connection_is_made_before_the_command_line_is_read(fresh_db, tmp_path):
    env = {k: os.environ[k] for k in PASSTHROUGH if k in os.environ}
    r = subprocess.run([BIN, "-version"], cwd=tmp_path, env={**env, **fresh_db.env()}, capture_output=True,
                       text=True, timeout=30)
    assert r.returncode == 0
    messages = log_messages(r.stderr)
    assert messages.count(CONNECTED) == 1
    assert messages.index(CONNECTED) < next(i for i, m in enumerate(messages) if m.startswith("Version: "))


def without_port(env):
    return {**env, "DB_PORT": None}


def closed_port(env):
    return {**env, "DB_PORT": str(free_port())}


def wrong_password(env):
    return {**env, "DB_PASSWORD": "Wr0ng:pass/word@x"}


def missing_database(env):
    return {**env, "DB_NAME": "no_such_database_here"}


@pytest.mark.parametrize("spoil", [without_port, closed_port, wrong_password, missing_database])
def test_unreachable_database_leaves_a_server_without_data(start_server, fresh_db, spoil):
    env = spoil(fresh_db.env())
    server = start_server(env=env)

    err_lines = server.stderr().splitlines()
    failures = [m for m in map(NOT_CONNECTED.fullmatch, err_lines) if m]
    assert len(failures) == 1
    cause = failures[0].group(1)
    assert cause
    messages = log_messages(server.stderr())
    assert CONNECTED not in messages
    failed = next(i for i, m in enumerate(messages) if "No connection to database" in m)
    warning = next(i for i, m in enumerate(messages)
                   if m.startswith("Warning: Failed to load translations on startup: "))
    starting = next(i for i, m in enumerate(messages) if m.startswith("Starting server on "))
    assert failed < warning < starting
    # The database layer reports its own failure to open on standard output.
    assert server.wait_stdout(cause)

    assert requests.get(server.url("/health"), timeout=BOUND).json()["status"] == "ok"
    # No language can be chosen and no text is loaded: every message is its key.
    for path, status, body in [
        ("/api/v1/langs", 400, {"message": "message_nok"}),
        ("/api/v1/langs?lang_id=2", 400, {"message": "message_nok"}),
        ("/api/v1/translations", 200, {"message": "translations_loaded", "items": {}}),
        ("/api/v1/translations?lang_id=1", 400, {"message": "translations_not_loaded"}),
        ("/api/v1/translations/reload", 500, {"message": "langs_not_loaded"}),
    ]:
        r, elapsed = timed(server, path)
        assert (r.status_code, r.json()) == (status, body), path
        assert elapsed < BOUND
    r = requests.get(server.url("/api/v1/settings"), timeout=BOUND)
    assert (r.status_code, r.json()["message"], r.json()["count"]) == (200, "message_ok", 0)

    settle(server)
    # Without a handle no statement is ever tried, so none fails.
    assert statement_lines(server) == []
    logs = server.stdout() + server.stderr()
    assert env["DB_PASSWORD"] not in logs
    assert server.stop() == 0


# --- the statement error log ---

def test_successful_statements_are_not_logged(server):
    settle(server)
    before = len(statement_lines(server))
    assert requests.get(server.url("/api/v1/langs"), timeout=BOUND).status_code == 200
    settle(server)
    assert len(statement_lines(server)) == before


@pytest.mark.parametrize("request_kwargs, bound_value", [
    ({"params": {"lang_id": "987654"}}, "987654"),
    ({"cookies": {"lang_id": "876543"}}, "876543"),
    ({"headers": {"Accept-Language": "qx"}}, "qx"),
])
def test_lookup_without_a_row_writes_one_statement_line_without_bound_values(server, request_kwargs,
                                                                             bound_value):
    settle(server)
    before = len(statement_lines(server))
    r = requests.get(server.url("/api/v1/langs"), timeout=BOUND, **request_kwargs)
    assert (r.status_code, r.json()["message"]) == (200, EN_OK)  # the default language answered
    settle(server)
    new = statement_lines(server)[before:]
    assert len(new) == 1, [m.group(0) for m in new]
    location, error, millis, rows, sql = new[0].groups()
    assert error.strip()
    assert float(millis) >= 0
    assert rows in ("0", "-")
    assert "orvane_language" in sql and "?" in sql
    assert bound_value not in new[0].group(0)


# --- the pool ---

@pytest.mark.parametrize("limit", [1, 3])
def test_parallel_requests_queue_for_the_open_connection_limit(start_server, fresh_database, limit):
    database = fresh_database("pool")
    server = start_server(env={**database.env(), "MaxOpenConns": str(limit)})
    expected = {"1": EN_OK, "2": PL_OK}

    def fetch(i):
        lang_id = "1" if i % 2 else "2"
        r = requests.get(server.url("/api/v1/langs"), params={"lang_id": lang_id}, timeout=BOUND * 2)
        return lang_id, r.status_code, r.json()

    with concurrent.futures.ThreadPoolExecutor(20) as pool:
        results = list(pool.map(fetch, range(20)))
    for lang_id, status, body in results:
        assert status == 200
        assert body["message"] == expected[lang_id]
        assert body["count"] == 2 and len(body["items"]) == 2
    connections = database.scalar(
        "SELECT COUNT(*) FROM information_schema.processlist WHERE user = %s AND db = %s",
        (database.instance.user, database.name))
    # Idle connections are kept (up to 10 by default), so every one ever opened is still there.
    assert 1 <= connections <= limit
    assert server.stop() == 0


# --- the database goes away and comes back ---

def test_killed_database_fails_requests_quickly_and_its_restart_is_picked_up(private_mariadb, start_server):
    database = private_mariadb.fresh_database("killed")
    server = start_server(env=database.env())
    assert requests.get(server.url("/api/v1/langs"), timeout=BOUND).json()["message"] == EN_OK

    private_mariadb.kill()

    settle(server)
    before = len(statement_lines(server))
    for _ in range(3):
        r, elapsed = timed(server, "/api/v1/langs", params={"lang_id": "2"})
        assert (r.status_code, r.json()) == (400, {"message": "message_nok"})
        assert elapsed < BOUND
    settle(server)
    # Each request failed in the lookup by id, the default lookup and the list: all logged.
    failed = statement_lines(server)[before:]
    assert len(failed) >= 9
    assert all("?" in m.group(5) or "WHERE" not in m.group(5) for m in failed)
    r, elapsed = timed(server, "/health")
    assert r.status_code == 200 and elapsed < 2
    # Texts are served from memory; a failed reload keeps them.
    r, _ = timed(server, "/api/v1/translations/reload")
    assert (r.status_code, r.json()) == (500, {"message": "langs_not_loaded"})
    r, elapsed = timed(server, "/api/v1/translations", params={"lang_id": "2", "scope": "Backend",
                                                               "components": "be"})
    assert r.status_code == 200 and elapsed < BOUND
    assert r.json()["items"]["2"]["Backend"]["be"]["message_ok"] == PL_OK

    private_mariadb.start()

    r, elapsed = timed(server, "/api/v1/langs", params={"lang_id": "2"})
    assert (r.status_code, r.json()["message"], r.json()["count"]) == (200, PL_OK, 2)
    assert elapsed < BOUND
    r, _ = timed(server, "/api/v1/translations/reload")
    assert (r.status_code, r.json()["message"]) == (200, "Languages and translations reloaded")
    assert log_messages(server.stderr()).count(CONNECTED) == 1
    assert server.stop() == 0


def test_database_down_at_start_stays_absent_when_it_comes_up(private_mariadb, start_server):
    database = private_mariadb.fresh_database("late")
    private_mariadb.stop()
    server = start_server(env=database.env())
    private_mariadb.start()

    for _ in range(2):
        for path, status, body in [
            ("/api/v1/langs", 400, {"message": "message_nok"}),
            ("/api/v1/translations/reload", 500, {"message": "langs_not_loaded"}),
            ("/api/v1/translations", 200, {"message": "translations_loaded", "items": {}}),
        ]:
            r, elapsed = timed(server, path)
            assert (r.status_code, r.json()) == (status, body), path
            assert elapsed < BOUND
    r, elapsed = timed(server, "/health")
    assert r.status_code == 200 and elapsed < 2
    err = server.stderr()
    assert sum(bool(NOT_CONNECTED.fullmatch(line)) for line in err.splitlines()) == 1
    assert CONNECTED not in log_messages(err)
    assert server.stop() == 0
