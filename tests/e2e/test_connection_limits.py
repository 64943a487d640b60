"""The server's time and connection limits (README, "Limits"), shortened through their settings:
slow, stalled and idle clients are closed within their limit, a client that keeps making progress
is not, and the connection caps answer 503 to what is over them while other clients are served,
also when the process has few descriptors."""

import os
import socket
import threading
import time

import pytest

from conftest import BIN, ROOT, parse_responses, wait_until

LIMIT = 2.0
# A connection a limit applies to is closed by then: the limit, plus the sweep that notices it
# (a quarter of the limit), plus a wide margin for a loaded machine.
CLOSED_WITHIN = LIMIT + 10.0
LIMITS = {
    "SERVER_HEADER_TIMEOUT": "2s",
    "SERVER_BODY_TIMEOUT": "2s",
    "SERVER_IDLE_TIMEOUT": "2s",
    "SERVER_SEND_TIMEOUT": "2s",
}
STREAMED_SIZE = 48 * 1024 * 1024  # read from disk while it is sent
CACHED_SIZE = 7 * 1024 * 1024     # sent from memory
LOGIN = b"POST /api/v1/public/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"


@pytest.fixture(scope="module")
def work(tmp_path_factory):
    """A working folder with the documentation assets and two large files to download."""
    path = tmp_path_factory.mktemp("limits-work")
    public = path / "assets" / "public"
    public.mkdir(parents=True)
    (public / "big-cached.bin").write_bytes(os.urandom(1024) * (CACHED_SIZE // 1024))
    (public / "big-streamed.bin").write_bytes(os.urandom(1024) * (STREAMED_SIZE // 1024))
    (path / "app" / "api" / "swagger").mkdir(parents=True)
    (path / "app" / "api" / "swagger" / "assets").symlink_to(ROOT / "app" / "api" / "swagger" / "assets")
    return path


@pytest.fixture
def server(start_server, work):
    return start_server(cwd=work, env=LIMITS)


# --- helpers ---

def connect(server, source="127.0.0.1", rcvbuf=None):
    s = socket.socket()
    if rcvbuf:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    s.bind((source, 0))
    s.settimeout(10)
    s.connect(("127.0.0.1", server.port))
    return s


def until_closed(sock, bound=CLOSED_WITHIN):
    """Reads until the server ends the connection: (bytes received, seconds it took); None for
    the seconds when the connection was still open after `bound`."""
    started = time.monotonic()
    data = b""
    while time.monotonic() - started < bound:
        sock.settimeout(max(0.1, bound - (time.monotonic() - started)))
        try:
            chunk = sock.recv(1 << 20)
        except socket.timeout:
            break
        except ConnectionResetError:
            return data, time.monotonic() - started
        if not chunk:
            return data, time.monotonic() - started
        data += chunk
    return data, None


def status_of(data):
    responses = parse_responses(data)
    return [r[0] for r in responses]


def trickle(sock, pieces, gap):
    """Sends `pieces` with `gap` seconds after each; stops once the server has closed."""
    for piece in pieces:
        try:
            sock.sendall(piece)
        except OSError:
            return
        time.sleep(gap)


# --- slow, stalled and idle clients ---

HALF_HEAD = b"GET /health HTTP/1.1\r\nHost: x\r\nAccept: */*\r\n"
# What the client sends, how (at once, or a byte at a time with pauses shorter than the limit),
# and what the server answers before it closes: nothing, or 408.
STALLED = {
    "silent": ([b""], 0, []),
    "half-request-line": ([b"GET /health HTT"], 0, [408]),
    "half-head": ([HALF_HEAD], 0, [408]),
    # The head's limit counts from its first byte: progress does not extend it.
    "head-a-byte-at-a-time": ([bytes([b]) for b in HALF_HEAD], 0.25, [408]),
    "half-body": ([LOGIN + b"Content-Length: 1000\r\n\r\n{\"email\":"], 0, [408]),
    "half-chunk": ([LOGIN + b"Transfer-Encoding: chunked\r\n\r\n40\r\n{\"email\""], 0, [408]),
    "half-large-body": ([LOGIN + b"Content-Length: 3000000\r\n\r\n" + b" " * 1_000_000], 0, [408]),
    # Answered, then nothing more: the idle limit.
    "idle-after-a-request": ([b"GET /health HTTP/1.1\r\nHost: x\r\n\r\n"], 0, [200]),
    "idle-after-pipelined-requests": ([b"GET /health HTTP/1.1\r\nHost: x\r\n\r\n" * 3], 0,
                                      [200, 200, 200]),
}


@pytest.mark.parametrize("pieces, gap, answers", STALLED.values(), ids=STALLED.keys())
def test_stalled_client_is_closed_within_its_limit(server, pieces, gap, answers):
    clients = [connect(server) for _ in range(5)]
    threads = [threading.Thread(target=trickle, args=(c, pieces, gap), daemon=True) for c in clients]
    try:
        for t in threads:
            t.start()
        started = time.monotonic()
        for c in clients:
            data, seconds = until_closed(c, bound=max(0.5, started + CLOSED_WITHIN - time.monotonic()))
            assert seconds is not None, f"still open after {CLOSED_WITHIN} s; got {data[:200]!r}"
            assert status_of(data) == answers, data[:300]
        # Others are served meanwhile and after.
        with connect(server) as other:
            other.sendall(b"GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
            assert status_of(until_closed(other)[0]) == [200]
    finally:
        for c in clients:
            c.close()
        for t in threads:
            t.join(timeout=30)


def still_open(sock):
    """True while the server has neither answered nor closed the connection."""
    sock.setblocking(False)
    try:
        return sock.recv(1, socket.MSG_PEEK) != b""
    except BlockingIOError:
        return True
    except OSError:
        return False
    finally:
        sock.settimeout(10)


def read_response(sock):
    data = b""
    while not parse_responses(data):
        chunk = sock.recv(65536)
        assert chunk, "closed while the client kept within the limits"
        data += chunk
    return status_of(data)


def slow_body(sock):
    """Body bytes with pauses shorter than the body limit, twice as long as the limit in all."""
    body = b'{"email":"a@b.c","password":"' + b"x" * 30 + b'"}'
    sock.sendall(LOGIN + b"Content-Length: %d\r\n\r\n" % len(body))
    pieces = [body[i:i + 4] for i in range(0, len(body) - 1, 4)]
    trickle(sock, pieces, 2 * LIMIT / len(pieces))
    assert still_open(sock)
    return [408]


def kept_alive(sock):
    """Requests on one connection with pauses shorter than the idle limit."""
    for _ in range(4):
        sock.sendall(b"GET /health HTTP/1.1\r\nHost: x\r\n\r\n")
        assert read_response(sock) == [200]
        time.sleep(LIMIT / 2)
    return []


# The body and idle limits count from the last progress: a client that keeps within them keeps
# its connection however long the whole takes, and loses it within the limit once it stops.
@pytest.mark.parametrize("progress", [slow_body, kept_alive], ids=["slow-body", "kept-alive"])
def test_progress_keeps_the_connection_until_it_stops(server, progress):
    with connect(server) as c:
        answers = progress(c)
        data, seconds = until_closed(c)
        assert seconds is not None, f"still open after {CLOSED_WITHIN} s"
        assert status_of(data) == answers


@pytest.mark.parametrize("path", ["/big-cached.bin", "/big-streamed.bin"])
def test_client_that_stops_reading_the_response_is_closed_within_the_send_limit(server, path):
    size = CACHED_SIZE if "cached" in path else STREAMED_SIZE
    with connect(server, rcvbuf=4096) as c:
        c.sendall(f"GET {path} HTTP/1.1\r\nHost: x\r\n\r\n".encode())
        assert c.recv(64).startswith(b"HTTP/1.1 200 ")
        # The client reads nothing for a while; once it reads again, the response has been cut
        # short: the server gave up on it.
        time.sleep(LIMIT + 3)
        data, seconds = until_closed(c, bound=60)
        assert seconds is not None
        assert len(data) < size


# --- connection caps ---

def hold(server, n, source):
    return [connect(server, source) for _ in range(n)]


def served(server, source="127.0.0.1"):
    with connect(server, source) as c:
        c.sendall(b"GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        data, seconds = until_closed(c)
    assert seconds is not None
    return status_of(data)


def refused(server, source):
    """A connection over a cap: answered 503 and closed at once, or closed before the answer
    could be read (its request reset the already closed connection)."""
    try:
        statuses = served(server, source)
    except (ConnectionResetError, BrokenPipeError):
        return True
    return statuses in ([503], [])


def test_connections_over_the_per_client_cap_are_refused_while_others_are_served(start_server, work):
    server = start_server(cwd=work, env={"SERVER_MAX_CONNECTIONS_PER_CLIENT": "20"})
    held = hold(server, 20, "127.0.0.2")
    try:
        time.sleep(0.5)  # all accepted
        for _ in range(10):
            assert refused(server, "127.0.0.2")
        for source in ("127.0.0.1", "127.0.0.3"):
            assert served(server, source) == [200]
    finally:
        for c in held:
            c.close()
    wait_until(lambda: served(server, "127.0.0.2") == [200], 10, "the client is served again")
    assert "Refused " in server.stderr()


def test_connections_over_the_overall_cap_are_refused_until_one_ends(start_server, work):
    server = start_server(cwd=work, env={"SERVER_MAX_CONNECTIONS": "30"})
    held = [c for source in ("127.0.0.2", "127.0.0.3", "127.0.0.4") for c in hold(server, 10, source)]
    try:
        time.sleep(0.5)
        for source in ("127.0.0.1", "127.0.0.5"):
            assert refused(server, source)
        held.pop().close()
        wait_until(lambda: served(server, "127.0.0.5") == [200], 10, "a place is free again")
    finally:
        for c in held:
            c.close()


# The attack of many slow clients from one address against a process with few descriptors:
# it holds its share, the rest of it is refused, and nobody else waits.
def test_slow_clients_of_one_address_cannot_take_every_descriptor(start_server, work):
    server = start_server(cwd=work, binary="/usr/bin/prlimit",
                          args=["--nofile=256:256", "--", BIN],
                          env={"SERVER_MAX_CONNECTIONS_PER_CLIENT": "100"})
    attackers = []
    try:
        for _ in range(400):
            try:
                c = connect(server, "127.0.0.2")
                c.sendall(b"GET /health HTTP/1.1\r\nHost: x\r\n")
                attackers.append(c)
            except OSError:
                pass
        for _ in range(10):
            assert served(server) == [200]
        assert len(os.listdir(f"/proc/{server.proc.pid}/fd")) < 256
    finally:
        for c in attackers:
            c.close()


# --- request bodies ---

def rss_mb(server):
    with open(f"/proc/{server.proc.pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    raise AssertionError("no VmRSS")


def files_in(server, folder):
    """The server's open descriptors of files in `folder` (temporary bodies have no name)."""
    out = 0
    for fd in os.listdir(f"/proc/{server.proc.pid}/fd"):
        try:
            if os.readlink(f"/proc/{server.proc.pid}/fd/{fd}").startswith(str(folder)):
                out += 1
        except OSError:
            pass
    return out


def test_unfinished_large_bodies_wait_in_temporary_files_not_in_memory(start_server, work, tmp_path):
    spool = tmp_path / "spool"
    spool.mkdir()
    server = start_server(cwd=work, env={"TMPDIR": str(spool)})
    assert served(server) == [200]
    before = rss_mb(server)
    clients = []
    try:
        for _ in range(40):
            c = connect(server)
            c.sendall(LOGIN + b"Content-Length: 4000000\r\n\r\n" + b" " * 2_000_000)
            clients.append(c)
        wait_until(lambda: files_in(server, spool) == 40, 30, "every body in a file of its own")
        time.sleep(1)  # the last bytes sent are written out
        # 80 MB of bodies so far: a few kilobytes of each are in memory at most.
        assert rss_mb(server) - before < 40
        assert served(server) == [200]
    finally:
        for c in clients:
            c.close()
    wait_until(lambda: files_in(server, spool) == 0, 20, "the files closed with their connections")
    assert os.listdir(spool) == []


def test_body_that_finds_no_room_for_its_file_is_refused_before_it_is_sent(start_server, work):
    server = start_server(cwd=work, env={"SERVER_BODY_SPOOL_MIB": "8"})
    held = []
    try:
        for _ in range(2):
            c = connect(server)
            c.sendall(LOGIN + b"Content-Length: 4000000\r\n\r\n" + b" " * 100_000)
            held.append(c)
        time.sleep(0.5)
        with connect(server) as c:
            c.sendall(LOGIN + b"Content-Length: 4000000\r\n\r\n")
            data, seconds = until_closed(c)
        assert seconds is not None
        assert status_of(data) == [503]
        # Small bodies need no file.
        with connect(server) as c:
            c.sendall(LOGIN + b"Content-Length: 2\r\nConnection: close\r\n\r\n{}")
            assert status_of(until_closed(c)[0]) not in ([503], [])
    finally:
        for c in held:
            c.close()
    # The room is back once they are gone.
    def fits():
        with connect(server) as c:
            c.sendall(LOGIN + b"Content-Length: 4000000\r\nConnection: close\r\n\r\n" + b" " * 4_000_000)
            return status_of(until_closed(c)[0]) != [503]
    wait_until(fits, 20, "a large body is taken again")
