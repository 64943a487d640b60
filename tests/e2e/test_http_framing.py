"""Where a request ends, as RFC 9112 has it: a Transfer-Encoding the server does not understand
(501) or that does not end in chunked (400), Transfer-Encoding beside Content-Length (400), and a
missing, repeated or malformed Host (400) are refused before the body is read, and the connection
closes after the answer. The bytes after such a head, a request smuggled in a body, are never
served as a request of their own."""

import json
import socket
import time

import pytest

from conftest import launch_server, parse_responses


@pytest.fixture(scope="module")
def server(tmp_path_factory):
    s = launch_server(tmp_path_factory.mktemp("framing"), defaults={})
    yield s
    assert s.stop() == 0


def exchange(server, data, timeout=10):
    """Sends `data` on a fresh connection: (the answers, whether the server closed the
    connection after them)."""
    with socket.create_connection(("127.0.0.1", server.port), timeout=timeout) as s:
        s.sendall(data)
        received = b""
        closed = False
        try:
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    closed = True
                    break
                received += chunk
        except socket.timeout:
            pass
        except ConnectionResetError:
            closed = True
    return parse_responses(received), closed


def probe_path():
    return f"/smuggled-probe-{time.monotonic_ns()}"


def smuggling(fields, probe, version=b"HTTP/1.1"):
    """A POST whose body, read by its Content-Length or as chunked, is a whole request for
    `probe`; read any other way, that request would be served on its own."""
    inner = b"GET " + probe.encode() + b" HTTP/1.1\r\nHost: x\r\n\r\n"
    return b"POST /health " + version + b"\r\n" + fields + b"\r\n" + inner


TRANSFER_ENCODINGS = {
    "unknown-coding": (b"Host: x\r\nTransfer-Encoding: xchunked\r\n", 501),
    "identity": (b"Host: x\r\nTransfer-Encoding: identity\r\n", 501),
    "compression-then-chunked": (b"Host: x\r\nTransfer-Encoding: gzip, chunked\r\n", 501),
    "chunked-with-parameter": (b"Host: x\r\nTransfer-Encoding: chunked;ext=1\r\n", 501),
    "chunked-then-identity": (b"Host: x\r\nTransfer-Encoding: chunked, identity\r\n", 400),
    "chunked-twice": (b"Host: x\r\nTransfer-Encoding: chunked, chunked\r\n", 400),
    "unknown-coding-and-length": (b"Host: x\r\nTransfer-Encoding: xchunked\r\nContent-Length: 0\r\n", 400),
    "empty": (b"Host: x\r\nTransfer-Encoding: \r\n", 400),
}


@pytest.mark.parametrize("fields, status", TRANSFER_ENCODINGS.values(), ids=TRANSFER_ENCODINGS.keys())
def test_transfer_encoding_not_understood_is_refused_and_the_body_never_served(server, fields, status):
    probe = probe_path()
    answers, closed = exchange(server, smuggling(fields, probe))
    assert [a[0] for a in answers] == [status]
    assert answers[0][1]["connection"] == "close"
    assert json.loads(answers[0][2])["error"]
    assert closed
    time.sleep(0.3)  # the request log is written in batches
    assert probe not in server.stdout()


# Transfer-Encoding came with HTTP/1.1: in an HTTP/1.0 request the framing is not trusted,
# also when the chunks are well formed.
def test_http10_request_with_transfer_encoding_is_refused_and_closed(server):
    probe = probe_path()
    data = (b"POST /health HTTP/1.0\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n"
            b"0\r\n\r\nGET " + probe.encode() + b" HTTP/1.1\r\nHost: x\r\n\r\n")
    answers, closed = exchange(server, data)
    assert [a[0] for a in answers] == [400]
    assert closed
    time.sleep(0.3)
    assert probe not in server.stdout()


HOSTS = {
    "missing": (b"GET /health HTTP/1.1\r\n\r\n", 400),
    "twice": (b"GET /health HTTP/1.1\r\nHost: a\r\nHost: a\r\n\r\n", 400),
    "twice-differing": (b"GET /health HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400),
    "with-a-path": (b"GET /health HTTP/1.1\r\nHost: a/b\r\n\r\n", 400),
    "with-user-info": (b"GET /health HTTP/1.1\r\nHost: user@a\r\n\r\n", 400),
    "with-a-blank": (b"GET /health HTTP/1.1\r\nHost: a b\r\n\r\n", 400),
    "twice-in-http10": (b"GET /health HTTP/1.0\r\nHost: a\r\nHost: b\r\n\r\n", 400),
}


@pytest.mark.parametrize("data, status", HOSTS.values(), ids=HOSTS.keys())
def test_missing_repeated_or_malformed_host_is_400_and_closes(server, data, status):
    answers, closed = exchange(server, data + b"GET /health HTTP/1.1\r\nHost: x\r\n\r\n")
    assert [a[0] for a in answers] == [status]
    assert json.loads(answers[0][2])["error"].endswith("Host header")
    assert closed


GOOD_HOSTS = {
    "name-and-port": b"Host: shop.example.test:3000",
    "address": b"Host: 127.0.0.1",
    "ip-literal": b"Host: [::1]:3000",
    "empty": b"Host:",
}


# A valid Host is served and the connection kept; the next request, without one, is not.
@pytest.mark.parametrize("host", GOOD_HOSTS.values(), ids=GOOD_HOSTS.keys())
def test_valid_host_is_served_and_the_next_request_without_one_refused(server, host):
    answers, closed = exchange(server, b"GET /health HTTP/1.1\r\n" + host + b"\r\n\r\n"
                                       b"GET /health HTTP/1.1\r\n\r\n")
    assert [a[0] for a in answers] == [200, 400]
    assert closed
