"""The middleware chain and route table as clients see them: cross-origin headers, OPTIONS,
not-found and method-not-allowed, methods outside the served set, size limits, malformed
requests, keep-alive and pipelining, and the request log."""

import json
import re
import socket
import time

import pytest
import requests

from conftest import launch_server, parse_responses, raw_request

CORS = {
    "access-control-allow-origin": "*",
    "access-control-allow-methods": "GET, POST, PUT, DELETE, OPTIONS",
    "access-control-allow-headers": "Content-Type, Authorization",
}


@pytest.fixture(scope="module")
def server(tmp_path_factory):
    # PATH and the sanitizer settings only: no LSAN_OPTIONS, TZ or LANG.
    s = launch_server(tmp_path_factory.mktemp("routing"), passthrough=("PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS"),
                      defaults={})
    yield s
    assert s.stop() == 0


def assert_cors(headers):
    for k, v in CORS.items():
        assert headers.get(k) == v, k


@pytest.mark.parametrize("path", ["/health", "/nowhere/at/all", "/api/v1/restricted/x", "/api/v1/public/auth/me"])
def test_options_is_answered_ok_with_cors_headers_anywhere(server, path):
    r = requests.options(server.url(path))
    assert r.status_code == 200
    assert r.text == "OK"
    assert_cors({k.lower(): v for k, v in r.headers.items()})


@pytest.mark.parametrize(
    "method,path,allow",
    [
        ("DELETE", "/health", "GET, HEAD"),
        ("POST", "/no/such/route", "GET, HEAD"),
        ("PUT", "/openapi.json", "GET, HEAD"),
        ("PATCH", "/", "GET, HEAD"),
    ],
)
def test_unrouted_method_is_405_with_allow_and_cors(server, method, path, allow):
    r = requests.request(method, server.url(path))
    assert r.status_code == 405
    assert r.headers["Allow"] == allow
    assert r.headers["Content-Type"] == "application/json; charset=utf-8"
    assert r.json() == {"error": "Method Not Allowed"}
    assert_cors({k.lower(): v for k, v in r.headers.items()})


@pytest.mark.parametrize("path", ["/HEALTH", "/health/", "/Health//"])
def test_paths_match_ignoring_case_and_trailing_slashes(server, path):
    r = requests.get(server.url(path))
    assert r.status_code == 200
    assert r.json()["status"] == "ok"


def test_head_answers_like_get_without_body(server):
    data = raw_request(server.port, b"HEAD /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
    head, _, body = data.partition(b"\r\n\r\n")
    assert head.startswith(b"HTTP/1.1 200")
    assert b"Content-Length: 50" in head
    assert body == b""


@pytest.mark.parametrize("method", [b"BREW", b"PROPFIND", b"get"])
def test_method_outside_the_served_set_is_501_plain_text(server, method):
    data = raw_request(server.port, method + b" /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
    [(status, headers, body)] = parse_responses(data)
    assert status == 501
    assert body == b"Not Implemented"
    # No middleware ran, so no cross-origin headers.
    assert "access-control-allow-origin" not in headers


def test_body_over_4_mib_is_413(server):
    r = requests.post(server.url("/health"), data=b"x" * (5 * 1024 * 1024))
    assert r.status_code == 413
    assert r.json() == {"error": "Request Entity Too Large"}


def test_body_of_exactly_4_mib_is_accepted(server):
    r = requests.post(server.url("/health"), data=b"x" * (4 * 1024 * 1024))
    assert r.status_code == 405  # within the limit: routed as usual


def test_chunked_body_over_the_limit_is_413(server):
    chunk = b"x" * 65536
    with socket.create_connection(("127.0.0.1", server.port), timeout=10) as s:
        s.sendall(b"POST /health HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n")
        try:
            for _ in range(80):
                s.sendall(b"%x\r\n" % len(chunk) + chunk + b"\r\n")
        except OSError:
            pass
        data = b""
        try:
            while True:
                part = s.recv(65536)
                if not part:
                    break
                data += part
        except OSError:
            pass
    assert data.startswith(b"HTTP/1.1 413")
    assert b'{"error":"Request Entity Too Large"}' in data


def test_header_over_4096_bytes_is_431(server):
    data = raw_request(server.port, b"GET /health HTTP/1.1\r\nHost: x\r\nX-Big: " + b"a" * 5000 + b"\r\n\r\n")
    [(status, headers, body)] = parse_responses(data)
    assert status == 431
    assert json.loads(body) == {"error": "Request Header Fields Too Large"}
    assert headers["content-type"] == "application/json; charset=utf-8"


@pytest.mark.parametrize(
    "raw",
    [
        b"GET /health HTTP/9.9\r\nHost: x\r\n\r\n",
        b"GET /health\r\n\r\n",
        b"GET /health HTTP/1.1\r\nBad Header Line\r\n\r\n",
        b"POST /health HTTP/1.1\r\nContent-Length: abc\r\n\r\n",
        b"POST /health HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
        b"\x00\x01\x02 garbage\r\n\r\n",
    ],
)
def test_unparsable_request_is_400_with_parser_text(server, raw):
    data = raw_request(server.port, raw)
    [(status, headers, body)] = parse_responses(data)
    assert status == 400
    text = json.loads(body)["error"]
    assert isinstance(text, str) and text
    assert headers["content-type"] == "application/json; charset=utf-8"


def test_keep_alive_and_pipelined_requests(server):
    batch = b"".join(
        b"GET " + p + b" HTTP/1.1\r\nHost: x\r\n\r\n" for p in (b"/health", b"/openapi.json", b"/health")
    ) + b"GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"
    responses = parse_responses(raw_request(server.port, batch))
    assert [r[0] for r in responses] == [200, 200, 200, 200]
    assert json.loads(responses[1][2])["openapi"] == "3.0.3"
    assert responses[3][1].get("connection") == "close"


def test_http10_closes_unless_kept_alive(server):
    data = raw_request(server.port, b"GET /health HTTP/1.0\r\n\r\n", timeout=5)
    assert data.startswith(b"HTTP/1.0 200")


def test_abrupt_disconnects_leave_the_server_serving(server):
    for raw in (b"GET /hea", b"POST /health HTTP/1.1\r\nContent-Length: 100\r\n\r\nabc", b"GET / HTTP/1.1\r\n"):
        s = socket.create_connection(("127.0.0.1", server.port))
        s.sendall(raw)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
        s.close()  # reset
    assert requests.get(server.url("/health")).status_code == 200


def test_silent_client_holds_only_its_own_connection(server):
    silent = [socket.create_connection(("127.0.0.1", server.port)) for _ in range(50)]
    try:
        started = time.monotonic()
        assert requests.get(server.url("/health"), timeout=5).status_code == 200
        assert time.monotonic() - started < 2
    finally:
        for s in silent:
            s.close()


def test_request_log_line_layout(server):
    marker = f"/log-probe-{time.monotonic_ns()}"
    requests.post(server.url(marker))
    assert server.wait_stdout(marker)
    line = next(l for l in server.stdout().splitlines() if marker in l)
    m = re.fullmatch(
        r"(\d\d:\d\d:\d\d) \| (405) \| ( *\S+) \| ( *127\.0\.0\.1) \| (POST   ) \| (\S+ *) \| Method Not Allowed",
        line,
    )
    assert m, line
    assert len(m.group(3)) == 13
    assert len(m.group(4)) == 15
    assert "\x1b[" not in line  # standard output is not a terminal
    # The path column is as wide as the longest route, then one blank.
    assert m.group(6).startswith(marker)


def test_successful_request_log_line_has_no_error_column(server):
    requests.get(server.url("/health?probe=1"))
    assert server.wait_stdout("| GET     | /health ")
    lines = [l for l in server.stdout().splitlines() if "| GET     | /health " in l]
    assert lines and lines[-1].rstrip().endswith("/health")
    assert "probe=1" not in lines[-1]
