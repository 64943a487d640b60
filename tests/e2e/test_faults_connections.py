"""Clients that misbehave on the connection: hundreds that connect and send nothing or half a
request, clients that vanish or stop reading in the middle of a large response, clients that
stay after a refused request, and more clients than the process has descriptors. The server
keeps answering others on fresh connections meanwhile, and frees every connection once its
client is gone: its count of open descriptors returns to the idle count.

The server's time limits (README, "Limits") are a minute and more by default, far longer than
these tests: an idle or half-sent connection, or a response the client does not read, is held
while the client stays, and freed as soon as the client closes or resets it
(test_connection_limits.py shortens the limits and shows them acting). The drain after an error
answer is shorter: unread request bytes are read for at most 2 s before the socket closes."""

import os
import resource
import socket
import struct
import threading
import time

import pytest

from conftest import ROOT, parse_responses, wait_until

# A request on a fresh connection answers within this while the others misbehave; far below
# anything a blocked accept loop or I/O thread would cost.
QUICK = 2.0
# The server closes a refused connection after draining it this long (platform/http/server.cpp).
DRAIN_TIME = 2.0
# How long freeing may take once the clients are gone: the server learns of each close at once.
FREED_WITHIN = 20.0
CACHED_SIZE = 6 * 1024 * 1024      # kept in memory (files up to 8 MiB are)
STREAMED_SIZE = 48 * 1024 * 1024   # read from disk while it is sent, one descriptor per response


@pytest.fixture(scope="module")
def work(tmp_path_factory):
    """A working folder with the built front end, the documentation assets and two large files."""
    path = tmp_path_factory.mktemp("connections-work")
    public = path / "assets" / "public"
    public.mkdir(parents=True)
    (public / "dist").symlink_to(ROOT / "assets" / "public" / "dist")
    (public / "big-cached.bin").write_bytes(os.urandom(1024) * (CACHED_SIZE // 1024))
    (public / "big-streamed.bin").write_bytes(os.urandom(1024) * (STREAMED_SIZE // 1024))
    (path / "app" / "api" / "swagger").mkdir(parents=True)
    (path / "app" / "api" / "swagger" / "assets").symlink_to(ROOT / "app" / "api" / "swagger" / "assets")
    return path


@pytest.fixture
def server(start_server, work):
    """A server without a database: no pooled connection adds to its descriptors."""
    return start_server(cwd=work)


# --- helpers ---

def fd_count(server):
    return len(os.listdir(f"/proc/{server.proc.pid}/fd"))


def idle_fds(server):
    """The descriptor count once it has stopped changing (connections of earlier requests closed).

    Each I/O thread opens its event descriptors when it is handed its first connection, so
    first every thread gets one: connections are handed out in turn."""
    threads = len(os.sched_getaffinity(server.proc.pid))
    warm = [socket.create_connection(("127.0.0.1", server.port), timeout=10) for _ in range(threads * 2)]
    for c in warm:
        c.sendall(b"GET /health HTTP/1.1\r\nHost: x\r\n\r\n")
    for c in warm:
        read_one_response(c)
        c.close()
    readings = []

    def steady():
        readings.append(fd_count(server))
        return len(readings) >= 5 and len(set(readings[-5:])) == 1
    wait_until(steady, 10, "the descriptor count settles")
    return readings[-1]


def wait_for_fds(server, expected, timeout=FREED_WITHIN, what="descriptors"):
    seen = []

    def reached():
        seen.append(fd_count(server))
        return seen[-1] == expected
    try:
        wait_until(reached, timeout, what)
    except AssertionError as e:
        raise AssertionError(f"{e}: {expected} open descriptors expected, {seen[-1]} at last") from None


def get(server, path, timeout=30):
    """One request on a fresh connection: (status, body, seconds)."""
    started = time.monotonic()
    with socket.create_connection(("127.0.0.1", server.port), timeout=timeout) as s:
        s.sendall(f"GET {path} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n".encode())
        chunks = []
        while chunk := s.recv(1 << 20):
            chunks.append(chunk)
    [(status, _, body)] = parse_responses(b"".join(chunks))
    return status, body, time.monotonic() - started


def assert_served_quickly(server, rounds=10):
    for i in range(rounds):
        status, body, seconds = get(server, "/health" if i % 2 else "/api/v1/settings")
        assert status == 200, body
        assert seconds < QUICK


def reset(sock):
    """Closes with a reset (RST) instead of an orderly end."""
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()


def leave(clients):
    """Half the clients close, the other half reset."""
    for i, c in enumerate(clients):
        if i % 2:
            reset(c)
        else:
            c.close()


def still_open(sock):
    """True while the server has neither closed nor reset the connection."""
    timeout = sock.gettimeout()
    sock.setblocking(False)
    try:
        return sock.recv(1, socket.MSG_PEEK) != b""
    except BlockingIOError:
        return True
    except OSError:
        return False
    finally:
        sock.settimeout(timeout)


def ended_by_server(sock):
    """True when the connection has been closed or reset from the server's side."""
    sock.settimeout(5)
    try:
        while sock.recv(65536):
            pass
        return True
    except socket.timeout:
        return False
    except OSError:
        return True


def read_one_response(sock, timeout=30):
    sock.settimeout(timeout)
    data = b""
    while not parse_responses(data):
        chunk = sock.recv(65536)
        assert chunk, data
        data += chunk
    return parse_responses(data)


def bundle_path():
    found = sorted((ROOT / "assets" / "public" / "dist" / "static").glob("*.js"))
    return f"/static/{found[0].name}" if found else None


# --- idle and half-sent connections ---

LOGIN = "POST /api/v1/public/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
HALF_SENT = {
    "nothing": b"",
    "request-line": b"GET /health HTT",
    "header-block": b"GET /health HTTP/1.1\r\nHost: x\r\nAccept: */*\r\n",
    "body": (LOGIN + "Content-Length: 1000\r\n\r\n{\"email\":").encode(),
    "chunk": (LOGIN + "Transfer-Encoding: chunked\r\n\r\n40\r\n{\"email\"").encode(),
    "after-a-full-request": b"GET /health HTTP/1.1\r\nHost: x\r\n\r\nGET /health HTTP/1.1\r\nHo",
}
HELD = 300


@pytest.mark.parametrize("sent", HALF_SENT.values(), ids=HALF_SENT.keys())
def test_hundreds_of_idle_or_half_sent_connections_hold_only_themselves_and_are_freed(server, sent):
    baseline = idle_fds(server)
    clients = []
    try:
        for _ in range(HELD):
            c = socket.create_connection(("127.0.0.1", server.port), timeout=10)
            clients.append(c)
            if sent:
                c.sendall(sent)
        wait_for_fds(server, baseline + HELD, what="every connection accepted")
        if sent.startswith(b"GET /health HTTP/1.1\r\nHost: x\r\n\r\n"):
            for c in clients:
                [(status, _, _)] = read_one_response(c)
                assert status == 200

        assert_served_quickly(server)
        # Nothing times them out while their clients stay within the limits.
        assert all(still_open(c) for c in clients)
        wait_for_fds(server, baseline + HELD, what="the held connections, nothing else")
    finally:
        leave(clients)
    wait_for_fds(server, baseline, what="every connection freed")
    assert_served_quickly(server, rounds=2)
    assert server.stop() == 0


# --- clients that vanish in the middle of a response ---

TARGETS = {
    "openapi": "/openapi.json",
    "bundle": "bundle",
    "cached-file": "/big-cached.bin",
    "streamed-file": "/big-streamed.bin",
}
VANISHERS = 40


@pytest.mark.parametrize("how", ["reset", "close", "stop-reading"])
@pytest.mark.parametrize("target", TARGETS.values(), ids=TARGETS.keys())
def test_clients_that_vanish_mid_response_are_freed(server, target, how):
    path = bundle_path() if target == "bundle" else target
    if path is None:
        pytest.skip("the front end is not built")
    status, body, _ = get(server, path, timeout=60)   # fills the file cache, if the file goes there
    assert status == 200 and len(body) > 40_000
    baseline = idle_fds(server)

    clients = []
    try:
        for _ in range(VANISHERS):
            c = socket.socket()
            c.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            c.settimeout(10)
            c.connect(("127.0.0.1", server.port))
            c.sendall(f"GET {path} HTTP/1.1\r\nHost: x\r\n\r\n".encode())
            clients.append(c)
        for c in clients:
            assert c.recv(64).startswith(b"HTTP/1.1 200 ")
        if how == "reset":
            for c in clients:
                reset(c)
        elif how == "close":
            for c in clients:
                c.close()
        else:
            # The responses stay in progress as long as the clients stay without reading.
            wait_until(lambda: fd_count(server) >= baseline + VANISHERS, 10, "every client connected")
            assert_served_quickly(server)
            assert all(still_open(c) for c in clients)
            leave(clients)
        clients = []
        assert_served_quickly(server)
    finally:
        leave(clients)
    wait_for_fds(server, baseline, what="every connection and file freed")
    status, body, _ = get(server, path, timeout=60)
    assert status == 200 and len(body) > 40_000
    assert server.stop() == 0


# --- the drain after a refused request ---

REFUSED = {
    "header-too-large": (b"GET /health HTTP/1.1\r\nHost: x\r\nX-Filler: " + b"a" * 5000 + b"\r\n\r\n", 431),
    "body-too-large": (LOGIN.encode() + b"Content-Length: 5000000\r\n\r\n{\"email\":", 413),
    "malformed": (b"GET /health HTTP/1.1\r\nHost: x\r\nBroken header\r\n\r\n", 400),
}


@pytest.mark.parametrize("then", ["stay-silent", "trickle"])
@pytest.mark.parametrize("request_bytes, status", REFUSED.values(), ids=REFUSED.keys())
def test_refused_connection_is_closed_after_the_drain_time_while_its_client_stays(server, request_bytes,
                                                                                  status, then):
    baseline = idle_fds(server)
    clients = [socket.create_connection(("127.0.0.1", server.port), timeout=10) for _ in range(20)]
    stop = threading.Event()

    def trickle():
        while not stop.wait(0.1):
            for c in clients:
                try:
                    c.send(b"x")
                except OSError:
                    pass
    trickler = threading.Thread(target=trickle, daemon=True)
    try:
        for c in clients:
            c.sendall(request_bytes)
        for c in clients:
            [(got, _, _)] = read_one_response(c)
            assert got == status
        if then == "trickle":
            trickler.start()
        # The server ends the connections by itself; the clients never close them.
        wait_for_fds(server, baseline, timeout=DRAIN_TIME + 10, what="refused connections closed")
        assert all(ended_by_server(c) for c in clients)
        assert_served_quickly(server, rounds=2)
    finally:
        stop.set()
        if trickler.is_alive():
            trickler.join(timeout=5)
        for c in clients:
            c.close()
    assert server.stop() == 0


# --- more clients than descriptors ---

# The descriptor limit is lowered under the running server, below the connection cap it derived
# from the limit at start: accepting runs out of descriptors. A connection that arrives then is
# answered 503 at once with the descriptor kept spare for it, instead of waiting in the queue.
def test_running_out_of_descriptors_refuses_at_once_and_recovers_once_the_clients_leave(server):
    # UndefinedBehaviorSanitizer checks an object's type the first time it meets it, reading the
    # object through a pipe; with no descriptor free that fails and it reports a false error.
    # A refused request makes the server start the drain timer, so the timer types that the
    # accept loop's retry pause uses are known before the descriptors run out.
    with socket.create_connection(("127.0.0.1", server.port), timeout=10) as c:
        c.sendall(REFUSED["header-too-large"][0])
        [(status, _, _)] = read_one_response(c)
        assert status == 431
        assert ended_by_server(c)
    baseline = idle_fds(server)
    soft, hard = resource.prlimit(server.proc.pid, resource.RLIMIT_NOFILE)
    limit = baseline + 30
    resource.prlimit(server.proc.pid, resource.RLIMIT_NOFILE, (limit, hard))
    clients = []
    try:
        # The kernel completes every connection; the server takes as many as it has room for.
        clients = [socket.create_connection(("127.0.0.1", server.port), timeout=10) for _ in range(150)]
        wait_for_fds(server, limit, what="every free descriptor taken")

        # A request that arrives now is refused at once, and again for the next; the server
        # keeps every descriptor it has.
        for _ in range(3):
            status, body, seconds = get(server, "/health", timeout=60)
            assert status == 503 and b"Service Unavailable" in body
            assert seconds < QUICK
        assert fd_count(server) == limit
        assert server.proc.poll() is None
    finally:
        leave(clients)
    wait_for_fds(server, baseline, what="every connection freed")
    resource.prlimit(server.proc.pid, resource.RLIMIT_NOFILE, (soft, hard))
    assert_served_quickly(server)
    assert server.stop() == 0
