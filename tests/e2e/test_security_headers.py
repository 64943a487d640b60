"""The headers that tell browsers what the server's answers may do: the front end's pages and
files carry a Content-Security-Policy that allows only what its own code loads (no inline script)
and forbids framing; the documentation page has its own policy, which allows exactly its inline
script; every answer is marked nosniff."""

import base64
import hashlib
import re

import pytest
import requests

from conftest import ROOT, launch_server

FRONT_END_POLICY = (
    "default-src 'none'; script-src 'self'; style-src 'self'; style-src-attr 'unsafe-inline'; "
    "img-src 'self' data: https: http:; connect-src 'self'; font-src 'self'; manifest-src 'self'; "
    "form-action 'self'; base-uri 'none'; frame-ancestors 'none'")
DIST = ROOT / "assets" / "public" / "dist"


@pytest.fixture(scope="module")
def server(tmp_path_factory):
    s = launch_server(tmp_path_factory.mktemp("headers"), {})
    yield s
    assert s.stop() == 0


def built_file(pattern):
    found = sorted((DIST / "static").glob(pattern))
    assert found, f"the front end is not built ({pattern}): run scripts/frontend.sh"
    return "/static/" + found[0].name


def directives(policy):
    return {part.split()[0]: part.split()[1:] for part in (p.strip() for p in policy.split(";")) if part}


@pytest.mark.parametrize("path", ["/", "/en/sign-in", "/pl/products/3?shop=1&lang=2", "/index.html",
                                  "/language-redirect.js", "static:*.js", "static:*.css"])
def test_the_front_end_is_served_with_its_policy(server, path):
    if path.startswith("static:"):
        path = built_file(path.removeprefix("static:"))
    for method in ("GET", "HEAD"):
        r = requests.request(method, server.url(path), timeout=10, allow_redirects=False)
        assert r.status_code == 200, (method, path)
        assert r.headers["Content-Security-Policy"] == FRONT_END_POLICY
        assert r.headers["X-Frame-Options"] == "DENY"
        assert r.headers["X-Content-Type-Options"] == "nosniff"
        assert r.headers["Referrer-Policy"] == "same-origin"


def test_the_entry_page_runs_no_inline_script_and_loads_only_its_own_files(server):
    page = requests.get(server.url("/en/products"), timeout=10).text
    scripts = re.findall(r"<script([^>]*)>(.*?)</script>", page, re.S)
    assert scripts, page
    for attributes, text in scripts:
        # Every script comes from a file of the same origin, which script-src 'self' allows.
        assert text.strip() == "" and re.search(r'src="/[^/]', attributes), attributes
    for address in re.findall(r'(?:src|href)="([^"]+)"', page):
        assert address.startswith("/") and not address.startswith("//"), address
    assert "style=" not in page and "<style" not in page


def test_a_cached_entry_page_is_answered_304_with_the_policy(server):
    first = requests.get(server.url("/"), timeout=10)
    r = requests.get(server.url("/"), headers={"If-Modified-Since": first.headers["Last-Modified"]},
                     timeout=10)
    assert r.status_code == 304
    assert r.headers["Content-Security-Policy"] == FRONT_END_POLICY


@pytest.mark.parametrize("method, path, status", [
    ("GET", "/health", 200),
    ("GET", "/favicon.ico", 200),
    # Without a database the language list is the envelope's 400.
    ("GET", "/api/v1/langs", 400),
    ("GET", "/api/v1/settings", 200),
    ("GET", "/api/v1/restricted/product-description/get-product-description", 401),
    ("POST", "/api/v1/public/auth/login", 400),
    ("OPTIONS", "/api/v1/public/auth/login", 200),
    ("GET", "/openapi.json", 200),
    ("GET", "/swagger", 302),
    ("DELETE", "/health", 405),
])
def test_api_answers_are_marked_nosniff_and_carry_no_page_policy(server, method, path, status):
    r = requests.request(method, server.url(path), timeout=10, allow_redirects=False)
    assert r.status_code == status
    assert r.headers["X-Content-Type-Options"] == "nosniff"
    assert "Content-Security-Policy" not in r.headers


def test_the_documentation_page_has_a_policy_of_its_own(server):
    r = requests.get(server.url("/swagger/index.html"), timeout=10)
    assert r.status_code == 200
    assert r.headers["X-Frame-Options"] == "DENY"
    assert r.headers["X-Content-Type-Options"] == "nosniff"
    assert r.headers["Referrer-Policy"] == "same-origin"
    policy = directives(r.headers["Content-Security-Policy"])
    assert policy["default-src"] == ["'none'"]
    assert policy["frame-ancestors"] == ["'none'"]
    # Its inline script, by its hash, and Swagger UI's files, from the folder the page names.
    inline = re.findall(r"<script>(.*?)</script>", r.text, re.S)
    assert len(inline) == 1
    digest = base64.b64encode(hashlib.sha256(inline[0].encode()).digest()).decode()
    assets = sorted({a.rsplit("/", 1)[0] + "/" for a in re.findall(r'(?:src|href)="(https://[^"]+)"', r.text)})
    assert len(assets) == 1
    assert sorted(policy["script-src"]) == sorted(assets + [f"'sha256-{digest}'"])
    assert "'unsafe-inline'" not in policy["script-src"] and "'unsafe-eval'" not in policy["script-src"]
    assert policy["style-src"] == assets + ["'unsafe-inline'"]
    # It reads the document here and tries requests on the server the document names.
    assert policy["connect-src"] == ["'self'", "http://localhost:3000"]
