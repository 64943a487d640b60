"""The live progress of a translation job, GET /api/v1/restricted/translation-jobs/events, against
the real MariaDB: events follow the items' states as they change (driven here with statements, as
the workers would change them) and the stream ends with `end` when the job ends; refusals before
the stream are the usual answers; a stream holds nothing but its own connection (more streams than
database connections and I/O threads, ordinary requests still served, connections given back when
clients go); a stop ends open streams within the drain; a client that stops reading is let go after
the send time limit; a database failure mid-stream is an `error` event."""

import json
import os
import signal
import socket
import time

import pytest
import requests

from conftest import wait_until
from test_product_descriptions import assert_error, message, start
from test_translation_jobs import (DE, EN, JOBS, PL, PRODUCTS, SHOP, Client, add_account, body,
                                   sign_in)

EVENTS = JOBS + "/events"
NAMES = {p: f"Kubek {p}" for p in PRODUCTS}


def seed(database):
    with database.connect() as conn, conn.cursor() as cur:
        cur.execute("INSERT INTO orvane_language (id, name, iso_code, lang_code, date_format, "
                    "date_format_short, active, flag) VALUES (3, 'Deutsch', 'de', 'de-DE', "
                    "'d.m.Y', 'd.m.Y', 1, 'de')")
        cur.executemany("INSERT INTO ps_product_lang (id_product, id_shop, id_lang, link_rewrite, "
                        "name) VALUES (%s, %s, %s, %s, %s)",
                        [(p, SHOP, EN, f"p-{p}", n) for p, n in NAMES.items()])
        conn.commit()


@pytest.fixture(scope="module")
def database(fresh_db):
    seed(fresh_db)
    return fresh_db


@pytest.fixture(scope="module")
def server(database, tmp_path_factory):
    # The tests set the items' states themselves, so the server runs no workers.
    s = start(tmp_path_factory, database, "job-events", TRANSLATION_JOBS_WORKERS="false")
    yield s
    assert s.stop() == 0


@pytest.fixture(scope="module")
def token(server, database):
    email, _ = add_account(database)
    return sign_in(server, email)


@pytest.fixture(scope="module")
def client(server, token):
    return Client(server, token)


class EventStream:
    """One open event stream, read event by event; every read waits at most `timeout` seconds."""

    def __init__(self, server, token, job, timeout=10.0):
        self.response = requests.get(server.url(EVENTS), params={"id": str(job)},
                                     headers={"Authorization": f"Bearer {token}"}, stream=True,
                                     timeout=(5, timeout))
        self._chunks = self.response.iter_content(chunk_size=None)
        self._buffer = b""

    def next(self):
        """The next event or comment as a dict of its fields ({} once the stream has ended)."""
        while b"\n\n" not in self._buffer:
            chunk = next(self._chunks, None)
            if chunk is None:
                assert self._buffer == b"", self._buffer
                return {}
            self._buffer += chunk
        block, self._buffer = self._buffer.split(b"\n\n", 1)
        fields = {}
        for line in block.decode().split("\n"):
            name, _, value = line.partition(":")
            fields[name or "comment"] = value.removeprefix(" ")
        return fields

    def until(self, condition):
        """Reads events until one satisfies `condition`; returns it."""
        while True:
            event = self.next()
            assert event, "the stream ended first"
            if condition(event):
                return event

    def close(self):
        self.response.close()


def progress(event):
    assert event.get("event") in ("progress", "end"), event
    return json.loads(event["data"])


def items_of(database, job):
    return [r["id"] for r in database.query(
        "SELECT id FROM orvane_translation_job_items WHERE job_id = %s ORDER BY id", (job,))]


def set_items(database, ids, state, error=None):
    marks = ", ".join(["%s"] * len(ids))
    database.execute(f"UPDATE orvane_translation_job_items SET state = %s, last_error = %s, "
                     f"updated_at = NOW(3) WHERE id IN ({marks})", (state, error, *ids))


def set_job(database, job, state):
    database.execute("UPDATE orvane_translation_jobs SET state = %s, updated_at = NOW(3), "
                     "finished_at = IF(%s IN ('done', 'cancelled', 'failed'), NOW(3), NULL) "
                     "WHERE id = %s", (state, state, job))


def server_connections(port):
    """Connections the server on `port` still holds open (its side of them, from the kernel's
    table), also those whose client has already closed."""
    established, close_wait = "01", "08"
    count = 0
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                rows = f.read().splitlines()[1:]
        except FileNotFoundError:
            continue
        for row in rows:
            fields = row.split()
            if int(fields[1].rsplit(":", 1)[1], 16) == port and fields[3] in (established,
                                                                                close_wait):
                count += 1
    return count


def descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


# --- what a stream says ---

def test_events_follow_the_items_and_the_stream_ends_when_the_job_is_done(client, server, token,
                                                                          database):
    job = client.created(body(product_ids=PRODUCTS[:3], target_lang_ids=[PL]))["id"]
    items = items_of(database, job)
    stream = EventStream(server, token, job)
    try:
        head = stream.response.headers
        assert stream.response.status_code == 200
        assert head["Content-Type"] == "text/event-stream; charset=utf-8"
        assert (head["Cache-Control"], head["X-Accel-Buffering"]) == ("no-cache", "no")
        assert head["Transfer-Encoding"] == "chunked" and "Content-Length" not in head
        assert head["Connection"] == "close"
        # The security headers of every answer are on the stream's head too.
        assert head["X-Content-Type-Options"] == "nosniff"

        first = stream.next()
        assert first["retry"].isdigit() and first["id"] == "1"
        assert progress(first) == client.get("/job", id=str(job)).json()["job"]

        set_items(database, items[:1], "running")
        running = stream.until(lambda e: progress(e)["counts"]["running"] == 1)
        set_items(database, items[:1], "done")
        set_items(database, items[1:2], "failed", "the answer was cut short")
        failed = stream.until(lambda e: progress(e)["counts"]["failed"] == 1)
        assert progress(failed)["counts"] == {"queued": 1, "running": 0, "done": 1, "failed": 1,
                                              "cancelled": 0, "total": 3}
        assert progress(failed)["errors"] == [{"product_id": PRODUCTS[1], "target_lang_id": PL,
                                               "error": "the answer was cut short"}]

        set_items(database, items[2:], "done")
        set_job(database, job, "done")
        last = stream.until(lambda e: progress(e)["state"] == "done")
        assert last["event"] == "progress"
        end = stream.next()
        assert end["event"] == "end" and progress(end) == progress(last)
        ids = [int(e["id"]) for e in (first, running, failed, last, end)]
        assert ids == sorted(set(ids))
        assert stream.next() == {}
    finally:
        stream.close()


@pytest.mark.parametrize("state", ["done", "cancelled", "failed"])
def test_a_job_that_has_ended_gets_its_progress_then_end(client, server, token, database, state):
    job = client.created(body(product_ids=PRODUCTS[:1]))["id"]
    set_job(database, job, state)
    stream = EventStream(server, token, job)
    try:
        assert [e.get("event") for e in (stream.next(), stream.next())] == ["progress", "end"]
        assert stream.next() == {}
    finally:
        stream.close()


def read_all(port, request, timeout=10.0):
    """Sends `request` and returns everything the server answers until it closes."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as conn:
        conn.sendall(request)
        data = b""
        while chunk := conn.recv(65536):
            data += chunk
        return data


@pytest.mark.parametrize("method, version", [("GET", "1.1"), ("GET", "1.0"), ("HEAD", "1.1")])
def test_the_framing_of_a_stream_follows_the_request(client, server, token, database, method,
                                                     version):
    job = client.created(body(product_ids=PRODUCTS[:1]))["id"]
    set_job(database, job, "done")
    answer = read_all(server.port, (f"{method} {EVENTS}?id={job} HTTP/{version}\r\n"
                                    f"Host: 127.0.0.1\r\nAuthorization: Bearer {token}\r\n"
                                    "\r\n").encode())
    head, _, rest = answer.partition(b"\r\n\r\n")
    fields = {k.lower(): v for k, _, v in (line.partition(": ") for line in
                                           head.decode().split("\r\n")[1:])}
    assert head.startswith(f"HTTP/{version} 200 OK".encode())
    assert "content-length" not in fields
    if method == "HEAD":
        assert rest == b""
        return
    if version == "1.1":
        # Each write a chunk; the last chunk ends the body before the close.
        assert (fields["transfer-encoding"], fields["connection"]) == ("chunked", "close")
        assert rest.endswith(b"\r\n0\r\n\r\n")
        text, body_rest = b"", rest
        while body_rest != b"0\r\n\r\n":
            size, _, body_rest = body_rest.partition(b"\r\n")
            text += body_rest[:int(size, 16)]
            body_rest = body_rest[int(size, 16) + 2:]
    else:
        # No chunks in HTTP/1.0: the close ends the body.
        assert "transfer-encoding" not in fields
        text = rest
    events = [block for block in text.decode().split("\n\n") if block]
    assert [e.split("\nevent: ")[1].split("\n")[0] for e in events] == ["progress", "end"]


def test_a_quiet_job_gets_a_keep_alive_comment(client, server, token):
    job = client.created(body(product_ids=PRODUCTS[:1]))["id"]
    stream = EventStream(server, token, job, timeout=30)
    try:
        assert stream.next()["event"] == "progress"
        assert stream.next() == {"comment": "keep-alive"}
    finally:
        stream.close()


@pytest.mark.parametrize("params, status, error", [
    ({}, 400, "err_bad_attribute"),
    ({"id": "x"}, 400, "err_bad_attribute"),
    ({"id": "0"}, 400, "err_bad_attribute"),
    ({"id": "999999"}, 404, "err_job_not_found"),
])
def test_refusals_before_the_stream_are_the_usual_answers(server, token, database, params, status,
                                                         error):
    r = requests.get(server.url(EVENTS), params=params,
                     headers={"Authorization": f"Bearer {token}"}, timeout=10)
    assert r.headers["Content-Type"].startswith("application/json")
    assert_error(r, status, database, error)


def test_without_a_session_the_guard_answers(server, client):
    job = client.created(body(product_ids=PRODUCTS[:1]))["id"]
    r = requests.get(server.url(EVENTS), params={"id": str(job)}, timeout=10)
    plain = requests.get(server.url(JOBS + "/job"), params={"id": str(job)}, timeout=10)
    assert (r.status_code, r.json()) == (plain.status_code, plain.json())
    assert r.status_code == 401 and "event-stream" not in r.headers["Content-Type"]


def test_a_database_failure_mid_stream_is_an_error_event(client, server, token, database):
    job = client.created(body(product_ids=PRODUCTS[:1]))["id"]
    stream = EventStream(server, token, job)
    try:
        assert stream.next()["event"] == "progress"
        database.execute("RENAME TABLE orvane_translation_job_items TO orvane_job_items_away")
        try:
            event = stream.until(lambda e: e.get("event") != "progress" and "comment" not in e)
        finally:
            database.execute("RENAME TABLE orvane_job_items_away TO orvane_translation_job_items")
        assert event["event"] == "error"
        assert json.loads(event["data"]) == {
            "error": message(database, "error.err_internal_server_error")}
        assert stream.next() == {}
    finally:
        stream.close()


# --- what a stream holds ---

@pytest.fixture
def small_server(database, tmp_path_factory):
    """A server with three database connections at most, for as long as one test."""
    servers = []

    def make(**env):
        s = start(tmp_path_factory, database, "job-events-small", MaxOpenConns="3",
                  TRANSLATION_JOBS_WORKERS="false", **env)
        servers.append(s)
        return s

    yield make
    for s in servers:
        s.kill()


def test_many_streams_hold_only_their_connections_and_give_them_back(small_server, database):
    server = small_server()
    email, _ = add_account(database)
    token = sign_in(server, email)
    client = Client(server, token)
    job = client.created(body(product_ids=PRODUCTS[:2]))["id"]
    items = items_of(database, job)
    requests.get(server.url("/health"), timeout=10)
    before = descriptors(server.proc.pid)

    # More streams than database connections (3) and than I/O threads (one per CPU).
    count = max(24, 4 * (os.cpu_count() or 1))
    streams = []
    try:
        for _ in range(count):
            streams.append(EventStream(server, token, job))
            assert streams[-1].next()["event"] == "progress"
        # Ordinary requests, with and without statements, are served meanwhile.
        assert requests.get(server.url("/health"), timeout=10).status_code == 200
        assert client.get("/job", id=str(job)).status_code == 200
        assert client.create(body(product_ids=PRODUCTS[:1])).status_code == 201
        # Every stream still watches the job.
        set_items(database, items[:1], "running")
        for s in streams:
            assert progress(s.until(lambda e: "event" in e))["counts"]["running"] == 1
    finally:
        for s in streams:
            s.close()
    wait_until(lambda: server_connections(server.port) == 0, 15,
               "the server let go of the streams' connections")
    # Descriptors are back but for database connections the pool may have opened meanwhile.
    assert descriptors(server.proc.pid) <= before + 3


def test_a_stop_ends_open_streams_within_the_drain(small_server, database):
    server = small_server()
    email, _ = add_account(database)
    token = sign_in(server, email)
    job = Client(server, token).created(body(product_ids=PRODUCTS[:1]))["id"]
    streams = [EventStream(server, token, job) for _ in range(8)]
    try:
        for s in streams:
            assert s.next()["event"] == "progress"
        # Exit status 0: every connection ended before the shutdown's deadline.
        assert server.stop(signal.SIGTERM, timeout=30) == 0
        for s in streams:
            assert s.next() == {}
    finally:
        for s in streams:
            s.close()


def test_a_client_that_stops_reading_is_let_go_after_the_send_limit(small_server, database):
    server = small_server(SERVER_SEND_TIMEOUT="2s")
    email, _ = add_account(database)
    token = sign_in(server, email)
    client = Client(server, token)
    job = client.created(body(product_ids=PRODUCTS, target_lang_ids=[PL, DE]))["id"]
    items = items_of(database, job)
    # Long error texts make every event a few KiB, so the buffers between the server and a
    # client that reads nothing fill after a few events.
    set_items(database, items[:5], "failed", "x" * 500)

    reader = socket.socket()
    reader.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    reader.settimeout(10)
    try:
        reader.connect(("127.0.0.1", server.port))
        reader.sendall((f"GET {EVENTS}?id={job} HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                        f"Authorization: Bearer {token}\r\n\r\n").encode())
        wait_until(lambda: server_connections(server.port) == 1, 10, "the stream is open")
        # One more item each poll, each a new event; the server must give up on this client.
        flipped = items[5:]
        deadline = time.monotonic() + 60
        while server_connections(server.port) > 0:
            assert flipped and time.monotonic() < deadline, "the stream still holds the server"
            set_items(database, [flipped.pop()], "running")
            time.sleep(1.2)
        # The server goes on serving others.
        assert client.get("/job", id=str(job)).status_code == 200
    finally:
        reader.close()
