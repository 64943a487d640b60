"""The health probe and the API documentation routes: the OpenAPI document, the redirect to the
documentation page and the page itself, over GET and HEAD, with the cross-origin headers."""

import json

import pytest
import requests

from conftest import free_port, launch_server, parse_responses, raw_request

CORS = {
    "access-control-allow-origin": "*",
    "access-control-allow-methods": "GET, POST, PUT, DELETE, OPTIONS",
    "access-control-allow-headers": "Content-Type, Authorization",
}


@pytest.fixture(scope="module")
def server(tmp_path_factory):
    s = launch_server(tmp_path_factory.mktemp("docs"), defaults={})
    yield s
    s.kill()


def lower(headers):
    return {k.lower(): v for k, v in headers.items()}


def raw(port, method, path):
    """One request with the target sent as is; returns status, headers and every byte after them."""
    data = raw_request(port, f"{method} {path} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n".encode())
    head, sep, rest = data.partition(b"\r\n\r\n")
    assert sep, data
    status, headers, _ = parse_responses(head + b"\r\n\r\n")[0]
    return status, headers, rest


# --- health --------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "env,expected",
    [
        ({}, {"status": "ok", "app": "Brevando", "version": "1.0.0"}),
        ({"APP_NAME": "Shop", "APP_VERSION": "2.3.4"}, {"status": "ok", "app": "Shop", "version": "2.3.4"}),
        ({"APP_NAME": ""}, {"status": "ok", "app": "", "version": "1.0.0"}),
    ],
)
def test_health_reports_configured_name_and_version(start_server, env, expected):
    s = start_server(env=env)
    r = requests.get(s.url("/health"))
    assert r.status_code == 200
    assert r.headers["Content-Type"].startswith("application/json")
    assert r.json() == expected


def test_health_answers_without_reachable_database(start_server):
    s = start_server(env={"DB_HOST": "127.0.0.1", "DB_PORT": str(free_port())})
    r = requests.get(s.url("/health"))
    assert r.status_code == 200
    assert r.json()["status"] == "ok"


# --- OpenAPI document ----------------------------------------------------------------------


def test_openapi_document_is_fixed_json(server):
    first = requests.get(server.url("/openapi.json"))
    second = requests.get(server.url("/openapi.json"))
    assert first.status_code == 200
    assert first.headers["Content-Type"] == "application/json"
    assert first.content == second.content
    doc = json.loads(first.content)
    assert list(doc) == ["openapi", "info", "servers", "tags", "paths", "components"]
    assert doc["openapi"] == "3.0.3"
    assert first.text.startswith('{\n  "openapi": "3.0.3"')
    assert doc["info"]["title"] == "Brevando API"
    assert [t["name"] for t in doc["tags"]] == ["Health", "Auth", "Languages", "Products", "Admin", "Settings",
                                                "Translation jobs"]


# --- documentation page --------------------------------------------------------------------


def test_swagger_redirects_to_page(server):
    r = requests.get(server.url("/swagger"), allow_redirects=False)
    assert r.status_code == 302
    assert r.headers["Location"] == "/swagger/index.html"
    assert r.content == b""


@pytest.mark.parametrize("path", ["/swagger/index.html", "/SWAGGER/INDEX.HTML/", "/Swagger/Index.html"])
def test_documentation_page(server, path):
    r = requests.get(server.url(path), allow_redirects=False)
    assert r.status_code == 200
    assert r.headers["Content-Type"] == "text/html"
    assert r.content.startswith(b"\n<!DOCTYPE html>")
    assert b"/openapi.json" in r.content
    assert b'id="swagger-ui"' in r.content


@pytest.mark.parametrize("path", ["/openapi.json", "/swagger", "/swagger/index.html", "/health"])
def test_head_answers_like_get_without_body(server, path):
    get = requests.get(server.url(path), allow_redirects=False)
    status, headers, rest = raw(server.port, "HEAD", path)
    assert status == get.status_code
    assert rest == b""
    want = lower(get.headers)
    for name in ("content-type", "location"):
        assert headers.get(name) == want.get(name), name
    assert headers.get("content-length", "0") == str(len(get.content))


# --- cross-origin headers ------------------------------------------------------------------


@pytest.mark.parametrize(
    "method,path,status",
    [
        ("GET", "/health", 200),
        ("GET", "/openapi.json", 200),
        ("GET", "/swagger", 302),
        ("GET", "/swagger/index.html", 200),
        ("HEAD", "/openapi.json", 200),
        ("POST", "/openapi.json", 405),
        ("DELETE", "/health", 405),
    ],
)
def test_every_answer_carries_cross_origin_headers(server, method, path, status):
    got, headers, _ = raw(server.port, method, path)
    assert got == status
    for k, v in CORS.items():
        assert headers.get(k) == v, k
