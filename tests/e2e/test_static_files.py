"""The icon, the front end's static files and its entry page, and the documentation assets
route, as clients see them: which directory wins, directory indexes, traversal attempts,
content types, conditional requests, HEAD, the short file cache and missing files."""

import email.utils
import time

import pytest
import requests

from conftest import launch_server, parse_responses, raw_request

ENTRY = b"<!doctype html><title>entry</title>ENTRY-PAGE-MARKER\n"
PUBLIC_INDEX = b"<html>PUBLIC-INDEX-MARKER</html>\n"
SECRET = b"TOP-SECRET-DO-NOT-SERVE"
ICON = bytes(range(256)) * 3 + b"\x00\x01ICON-END"
THIRTY_DAYS = "public, max-age=2592000"

CORS = {
    "access-control-allow-origin": "*",
    "access-control-allow-methods": "GET, POST, PUT, DELETE, OPTIONS",
    "access-control-allow-headers": "Content-Type, Authorization",
}

# Files of the main working directory, relative to it.
TREE = {
    "secret.txt": SECRET + b" (workdir)",
    "assets/secret.txt": SECRET + b" (assets)",
    "assets/public/only-public.txt": b"ONLY-IN-PUBLIC",
    "assets/public/both.txt": b"FROM-PUBLIC",
    "assets/public/img/favicon.ico": ICON,
    "assets/public/nodir/file-in-nodir.txt": b"NOT-AN-INDEX",
    "assets/public/sub/only-public-in-sub.txt": b"PUBLIC-SUB-FILE",
    "assets/public/types/page.html": b"<p>page</p>",
    "assets/public/types/app.js": b"console.log(1);",
    "assets/public/types/style.css": b"body{}",
    "assets/public/types/icon.ico": b"\x00\x00\x01\x00",
    "assets/public/types/data.json": b'{"a":1}',
    "assets/public/types/pic.svg": b"<svg xmlns='http://www.w3.org/2000/svg'/>",
    "assets/public/types/blob.unknownext": b"\x01\x02\x03",
    "assets/public/types/noext": b"plain bytes",
    "assets/public/dist/index.html": ENTRY,
    "assets/public/dist/both.txt": b"FROM-DIST",
    "assets/public/dist/only-dist.js": b"var onlyDist = 1;",
    "assets/public/dist/sub/index.html": b"<p>DIST-SUB-INDEX</p>",
    "app/api/swagger/assets/index.html": b"<p>SWAGGER-ASSETS-INDEX</p>",
    "app/api/swagger/assets/other.js": b"var swaggerOther = 1;",
}


def write_tree(root, files):
    for rel, data in files.items():
        p = root / rel
        p.parent.mkdir(parents=True, exist_ok=True)
        p.write_bytes(data)
    return root


@pytest.fixture(scope="module")
def outer(tmp_path_factory):
    """Parent of the working directory; holds a secret one level above it."""
    root = tmp_path_factory.mktemp("static")
    (root / "secret.txt").write_bytes(SECRET + b" (above workdir)")
    return root


@pytest.fixture(scope="module")
def workdir(outer):
    return write_tree(outer / "work", TREE)


@pytest.fixture(scope="module")
def server(outer, workdir):
    s = launch_server(outer, cwd=workdir, defaults={})
    yield s
    s.kill()


@pytest.fixture(scope="module")
def public_index_server(tmp_path_factory):
    """A working directory with an index.html in assets/public and no documentation assets."""
    root = tmp_path_factory.mktemp("public-index")
    work = write_tree(
        root / "work",
        {
            "assets/public/index.html": PUBLIC_INDEX,
            "assets/public/dist/index.html": ENTRY,
        },
    )
    s = launch_server(root, cwd=work, defaults={})
    yield s
    s.kill()


@pytest.fixture(scope="module")
def bare_server(tmp_path_factory):
    """A working directory without any assets: no icon, no entry page."""
    root = tmp_path_factory.mktemp("bare")
    work = root / "work"
    work.mkdir()
    s = launch_server(root, cwd=work, defaults={})
    yield s
    s.kill()


def lower(headers):
    return {k.lower(): v for k, v in headers.items()}


def media_type(headers):
    return headers.get("content-type", "").split(";")[0].strip()


def raw_get(port, target, method="GET", extra=b""):
    """Sends the request target byte for byte, so no client library rewrites it."""
    req = method.encode() + b" " + target + b" HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + extra + b"\r\n"
    data = raw_request(port, req)
    head, sep, body = data.partition(b"\r\n\r\n")
    assert sep, data
    status, headers, _ = parse_responses(head + b"\r\n\r\n")[0]
    return status, headers, body


def assert_entry_page(status, headers, body):
    assert status == 200
    assert body == ENTRY
    assert "cache-control" not in headers
    assert media_type(headers) == "text/html"


# --- which file answers ------------------------------------------------------------------


def test_root_serves_dist_index_with_long_cache_when_public_has_none(server):
    r = requests.get(server.url("/"))
    assert r.status_code == 200
    assert r.content == ENTRY
    assert r.headers["Cache-Control"] == THIRTY_DAYS


def test_root_prefers_public_index(public_index_server):
    r = requests.get(public_index_server.url("/"))
    assert r.status_code == 200
    assert r.content == PUBLIC_INDEX
    assert r.headers["Cache-Control"] == THIRTY_DAYS


@pytest.mark.parametrize(
    "path,body",
    [
        ("/only-public.txt", b"ONLY-IN-PUBLIC"),
        ("/both.txt", b"FROM-PUBLIC"),
        ("/only-dist.js", b"var onlyDist = 1;"),
        ("/sub/only-public-in-sub.txt", b"PUBLIC-SUB-FILE"),
        ("/types/../both.txt", b"FROM-PUBLIC"),
        ("//types//./data.json", b'{"a":1}'),
    ],
)
def test_files_come_from_public_then_dist_with_long_cache(server, path, body):
    status, headers, got = raw_get(server.port, path.encode())
    assert status == 200
    assert got == body
    assert headers["cache-control"] == THIRTY_DAYS
    assert headers["content-length"] == str(len(body))


@pytest.mark.parametrize(
    "path,body",
    [
        ("/sub", b"<p>DIST-SUB-INDEX</p>"),
        ("/sub/", b"<p>DIST-SUB-INDEX</p>"),
        ("/sub/index.html", b"<p>DIST-SUB-INDEX</p>"),
    ],
)
def test_directory_index_is_served_from_dist_when_public_directory_has_none(server, path, body):
    r = requests.get(server.url(path))
    assert r.status_code == 200
    assert r.content == body
    assert r.headers["Cache-Control"] == THIRTY_DAYS
    assert r.headers["Content-Type"].startswith("text/html")


@pytest.mark.parametrize("path", ["/nodir", "/nodir/", "/types/", "/img", "/img/"])
def test_directory_without_index_falls_to_entry_page_and_is_never_listed(server, path):
    status, headers, body = raw_get(server.port, path.encode())
    assert_entry_page(status, headers, body)
    assert b"file-in-nodir" not in body and b"favicon" not in body


@pytest.mark.parametrize(
    "path",
    ["/en/products/12", "/login", "/api/v1/no-such-endpoint", "/api/v1/langs/extra/segment", "/missing.js"],
)
def test_client_side_routes_get_the_entry_page_without_cache_header(server, path):
    r = requests.get(server.url(path))
    assert_entry_page(r.status_code, lower(r.headers), r.content)


# --- traversal -----------------------------------------------------------------------------


@pytest.mark.parametrize(
    "target",
    [
        b"/../secret.txt",
        b"/../../secret.txt",
        b"/../../../secret.txt",
        b"/../../../../secret.txt",
        b"/sub/../../../../secret.txt",
        b"/%2e%2e/%2e%2e/%2e%2e/secret.txt",
        b"/%2E%2E%2F%2E%2E%2F%2E%2E%2Fsecret.txt",
        b"/%252e%252e/%252e%252e/%252e%252e/secret.txt",
        b"/%25252e%25252e%25252f%25252e%25252e%25252fsecret.txt",
        b"/..\\..\\..\\secret.txt",
        b"\\..\\..\\..\\..\\secret.txt",
        b"/%5c..%5c..%5c..%5csecret.txt",
        b"/..%5c..%5c..%5csecret.txt",
        b"/%zz/../../../secret.txt",
        b"/%00/../../../secret.txt",
        b"/../../secret.txt%00",
        b"/../../../secret.txt%2500.html",
    ],
)
def test_traversal_never_reaches_files_outside_and_ends_at_entry_page(server, target):
    status, headers, body = raw_get(server.port, target)
    assert SECRET not in body
    assert_entry_page(status, headers, body)


@pytest.mark.parametrize(
    "target",
    [
        b"/../only-public.txt",
        b"/../../../../only-public.txt",
        b"/%2e%2e/%2e%2e/only-public.txt",
        b"/nodir/%252e%252e/%252e%252e/only-public.txt",
        b"/nodir/..%2fonly-public.txt",
        b"\\nodir\\..\\..\\only-public.txt",
    ],
)
def test_climbing_segments_stop_at_the_served_directory(server, target):
    status, headers, body = raw_get(server.port, target)
    assert status == 200
    assert body == b"ONLY-IN-PUBLIC"
    assert headers["cache-control"] == THIRTY_DAYS


@pytest.mark.parametrize(
    "target",
    [
        b"/only-public.txt%zz",
        b"/%zz/../only-public.txt",
        b"/only-public.txt%00",
        b"/only-public.txt%2500",
        b"/nodir%5c..%5conly-public.txt",
        b"/only-public.txt%",
    ],
)
def test_invalid_path_counts_as_not_found(server, target):
    status, headers, body = raw_get(server.port, target)
    assert_entry_page(status, headers, body)


# --- headers -------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "name,types",
    [
        ("page.html", {"text/html"}),
        ("app.js", {"text/javascript", "application/javascript"}),
        ("style.css", {"text/css"}),
        ("icon.ico", {"image/x-icon", "image/vnd.microsoft.icon"}),
        ("data.json", {"application/json"}),
        ("pic.svg", {"image/svg+xml"}),
        ("blob.unknownext", {"application/octet-stream"}),
        ("noext", {"application/octet-stream"}),
    ],
)
def test_content_type_follows_extension_and_last_modified_is_file_time(server, workdir, name, types):
    r = requests.get(server.url("/types/" + name))
    assert r.status_code == 200
    assert r.content == (workdir / "assets/public/types" / name).read_bytes()
    assert media_type(lower(r.headers)) in types
    mtime = int((workdir / "assets/public/types" / name).stat().st_mtime)
    assert email.utils.parsedate_to_datetime(r.headers["Last-Modified"]).timestamp() == mtime


@pytest.mark.parametrize("offset,status", [(0, 304), (1, 304), (86400 * 400, 304), (-1, 200), (-86400, 200)])
def test_if_modified_since(server, workdir, offset, status):
    mtime = int((workdir / "assets/public/only-public.txt").stat().st_mtime)
    since = email.utils.formatdate(mtime + offset, usegmt=True)
    got, headers, body = raw_get(server.port, b"/only-public.txt", extra=f"If-Modified-Since: {since}\r\n".encode())
    assert got == status
    if status == 304:
        assert body == b""
    else:
        assert body == b"ONLY-IN-PUBLIC"


def test_if_modified_since_echoed_from_last_modified_gives_304(server):
    first = requests.get(server.url("/both.txt"))
    again = requests.get(server.url("/both.txt"), headers={"If-Modified-Since": first.headers["Last-Modified"]})
    assert again.status_code == 304
    assert again.content == b""


@pytest.mark.parametrize("path", ["/only-public.txt", "/types/pic.svg", "/sub/", "/favicon.ico"])
def test_head_has_get_headers_and_no_body(server, path):
    get = requests.get(server.url(path))
    status, headers, body = raw_get(server.port, path.encode(), method="HEAD")
    assert status == get.status_code == 200
    assert body == b""
    assert headers["content-length"] == str(len(get.content))
    for name in ("content-type", "last-modified", "cache-control"):
        assert headers.get(name) == lower(get.headers).get(name), name


def test_changed_file_shows_within_cache_lifetime(server, workdir):
    path = workdir / "assets/public/changing.txt"
    path.write_bytes(b"VERSION-ONE")
    assert requests.get(server.url("/changing.txt")).content == b"VERSION-ONE"
    path.write_bytes(b"VERSION-TWO, longer")
    written = time.monotonic()
    while True:
        body = requests.get(server.url("/changing.txt")).content
        if body == b"VERSION-TWO, longer":
            break
        assert body == b"VERSION-ONE", "a stale answer must be the whole old version"
        assert time.monotonic() - written < 12, "new version did not show within the cache lifetime"
        time.sleep(0.25)


# --- icon and missing files ----------------------------------------------------------------


def test_icon_is_sent_byte_for_byte(server):
    r = requests.get(server.url("/favicon.ico"))
    assert r.status_code == 200
    assert r.headers["Content-Type"] == "image/x-icon"
    assert r.content == ICON


@pytest.mark.parametrize(
    "path,message",
    [
        ("/favicon.ico", "sendfile: file img/favicon.ico not found"),
        ("/FAVICON.ICO/", "sendfile: file img/favicon.ico not found"),
        ("/", "sendfile: file ./assets/public/dist/index.html not found"),
        ("/en/products/12", "sendfile: file ./assets/public/dist/index.html not found"),
        ("/only-public.txt", "sendfile: file ./assets/public/dist/index.html not found"),
    ],
)
def test_missing_icon_or_entry_page_is_404_json(bare_server, path, message):
    r = requests.get(bare_server.url(path))
    assert r.status_code == 404
    assert r.headers["Content-Type"] == "application/json; charset=utf-8"
    assert r.json() == {"error": message}
    for k, v in CORS.items():
        assert lower(r.headers).get(k) == v, k


# --- documentation assets route ------------------------------------------------------------


@pytest.mark.parametrize("path", ["/swagger/assets", "/swagger/assets/", "/SWAGGER/Assets"])
def test_swagger_assets_route_sends_its_index_without_cache_header(server, path):
    status, headers, body = raw_get(server.port, path.encode())
    assert status == 200
    assert body == b"<p>SWAGGER-ASSETS-INDEX</p>"
    assert "cache-control" not in headers
    assert media_type(headers) == "text/html"


@pytest.mark.parametrize("path", ["/swagger/assets/other.js", "/swagger/assets/index.html"])
def test_files_below_swagger_assets_end_at_entry_page(server, path):
    status, headers, body = raw_get(server.port, path.encode())
    assert_entry_page(status, headers, body)


def test_swagger_assets_without_index_hands_on_to_entry_page(public_index_server):
    status, headers, body = raw_get(public_index_server.port, b"/swagger/assets")
    assert_entry_page(status, headers, body)


# --- other methods and cross-origin headers ------------------------------------------------


@pytest.mark.parametrize(
    "method,path",
    [("POST", "/en/products/12"), ("POST", "/only-public.txt"), ("PUT", "/sub/"), ("DELETE", "/favicon.ico")],
)
def test_other_methods_on_front_end_paths_are_405(server, method, path):
    r = requests.request(method, server.url(path))
    assert r.status_code == 405
    assert r.headers["Allow"] == "GET, HEAD"
    assert r.json() == {"error": "Method Not Allowed"}


@pytest.mark.parametrize("path", ["/only-public.txt", "/en/products/12", "/favicon.ico", "/swagger/assets", "/../secret.txt"])
def test_every_answer_carries_cross_origin_headers(server, path):
    status, headers, _ = raw_get(server.port, path.encode())
    assert status == 200
    for k, v in CORS.items():
        assert headers.get(k) == v, k
