"""The three authentication cookies (attributes when set and when cleared, Secure in production),
where a refresh takes its token from, and how the authentication endpoints read their bodies:
JSON and both form encodings alike, everything else refused before anything is stored."""

import json
import math
import time

import pytest

from auth_helpers import (COOKIES, JWT_EXP, PASSWORD, REFRESH_EXP, customer, delivered, error_text,
                          launch_auth_server, login, post, refresh, refresh_hashes, register,
                          register_body, set_cookies, sha256_hex, signed_in, signup,
                          unique_email, verification_token)

LIFETIMES = {"access_token": JWT_EXP, "refresh_token": REFRESH_EXP, "is_authenticated": JWT_EXP}
HTTP_ONLY = {"access_token": True, "refresh_token": True, "is_authenticated": False}


@pytest.fixture(scope="module")
def server(fresh_db, smtp, tmp_path_factory):
    s = launch_auth_server(tmp_path_factory.mktemp("auth-cookies"), fresh_db, smtp)
    yield s
    assert s.stop() == 0


@pytest.fixture(scope="module")
def account(server, smtp):
    return signup(server, smtp)


def assert_error(response, status, database, name):
    assert (response.status_code, response.json()) == (status, {"error": error_text(database, "en",
                                                                                     name)})


def assert_cookies(response, began, ended, cleared=False, secure=False):
    """The three cookies in order with their attributes; `began`/`ended` bracket the request."""
    cookies = set_cookies(response)
    assert [c.name for c in cookies] == COOKIES
    for c in cookies:
        assert c.attrs.get("path") == "/", c
        assert c.attrs.get("samesite") == "Lax", c
        assert "max-age" not in c.attrs and "domain" not in c.attrs, c
        assert ("httponly" in c.attrs) == HTTP_ONLY[c.name], c
        assert ("secure" in c.attrs) == secure, c
        offset = -3600 if cleared else LIFETIMES[c.name]
        # Expires has whole seconds.
        assert math.floor(began) + offset - 1 <= c.expires() <= math.ceil(ended) + offset + 1, c
        if cleared:
            assert c.value == "", c
    return {c.name: c.value for c in cookies}


# --- cookies set at sign-in ---

def sign_in_by(route, server, smtp, account):
    if route == "login":
        return login(server, account.email)
    if route == "refresh":
        return refresh(server, cookie=signed_in(server, account)[1])
    address = unique_email("cookies")
    assert register(server, address).status_code == 201
    return post(server, "complete-registration", {"token": verification_token(smtp, address)})


@pytest.mark.parametrize("route", ["login", "refresh", "complete-registration"])
def test_sign_in_sets_three_cookies(server, smtp, account, route):
    began = time.time()
    r = sign_in_by(route, server, smtp, account)
    ended = time.time()
    assert r.status_code in (200, 201), r.text
    values = assert_cookies(r, began, ended)
    assert values["access_token"] == r.json()["access_token"]
    assert values["is_authenticated"] == "1"


def clear_by(way, server, account):
    if way == "logout with its cookie":
        return post(server, "logout", headers=cookie_header(signed_in(server, account)[1]))
    if way == "logout without cookies":
        return post(server, "logout")
    if way == "refresh with a spent token":
        _, token = signed_in(server, account)
        assert refresh(server, cookie=token).status_code == 200
        return refresh(server, cookie=token)
    return refresh(server, cookie="f" * 64)


@pytest.mark.parametrize("way, status", [
    ("logout with its cookie", 200),
    ("logout without cookies", 200),
    ("refresh with a spent token", 401),
    ("refresh with an unknown token", 401),
])
def test_sign_out_and_failed_refresh_clear_the_cookies(server, account, way, status):
    began = time.time()
    r = clear_by(way, server, account)
    ended = time.time()
    assert r.status_code == status, r.text
    assert_cookies(r, began, ended, cleared=True)


def test_refresh_without_a_token_leaves_the_cookies_alone(server, fresh_db):
    r = refresh(server)
    assert_error(r, 400, fresh_db, "err_refresh_token_required")
    assert set_cookies(r) == []


@pytest.mark.parametrize("environment, secure", [
    ("production", True),
    ("Production", False),
    ("PRODUCTION", False),
    ("staging", False),
])
def test_secure_only_in_production(fresh_db, smtp, account, tmp_path_factory, environment, secure):
    s = launch_auth_server(tmp_path_factory.mktemp("cookies-env"), fresh_db, smtp,
                           APP_ENVIRONMENT=environment)
    try:
        began = time.time()
        r = login(s, account.email)
        assert_cookies(r, began, time.time(), secure=secure)
        began = time.time()
        r = post(s, "logout")
        assert_cookies(r, began, time.time(), cleared=True, secure=secure)
    finally:
        assert s.stop() == 0


# --- where a refresh takes its token from ---

def cookie_header(value):
    return {"Cookie": f"refresh_token={value}"}


# "{valid}" stands for a fresh refresh token; the result says whether it was used.
SOURCES = [
    ("cookie over a body token", {"cookie": "{valid}", "json": {"refresh_token": "0" * 64}}, 200),
    ("bad cookie over a good body", {"cookie": "0" * 64, "json": {"refresh_token": "{valid}"}}, 401),
    ("empty cookie, json body", {"cookie": "", "json": {"refresh_token": "{valid}"}}, 200),
    ("json body", {"json": {"refresh_token": "{valid}"}}, 200),
    ("url-encoded form", {"data": {"refresh_token": "{valid}"}}, 400),
    ("multipart form", {"files": {"refresh_token": (None, "{valid}")}}, 400),
    ("malformed json", {"raw": '{"refresh_token": "{valid}"', "type": "application/json"}, 400),
    ("json of another type", {"raw": '{"refresh_token": 7}', "type": "application/json"}, 400),
    ("text/plain", {"raw": '{"refresh_token": "{valid}"}', "type": "text/plain"}, 400),
]


@pytest.mark.parametrize("case, request_parts, status", SOURCES, ids=[s[0] for s in SOURCES])
def test_refresh_takes_the_cookie_then_the_json_body(server, fresh_db, account, case, request_parts,
                                                     status):
    _, valid = signed_in(server, account)

    def fill(value):
        if isinstance(value, str):
            return value.replace("{valid}", valid)
        if isinstance(value, tuple):
            return tuple(fill(v) for v in value)
        if isinstance(value, dict):
            return {k: fill(v) for k, v in value.items()}
        return value

    parts = fill(request_parts)
    kwargs = {"headers": {}}
    if "cookie" in parts:
        kwargs["headers"].update(cookie_header(parts["cookie"]))
    for key in ("json", "data", "files"):
        if key in parts:
            kwargs[key] = parts[key]
    if "raw" in parts:
        kwargs["data"] = parts["raw"].encode()
        kwargs["headers"]["Content-Type"] = parts["type"]
    r = post(server, "refresh", **kwargs)

    held = sha256_hex(valid) in refresh_hashes(fresh_db, account.user_id)
    if status == 200:
        assert r.status_code == 200, r.text
        assert not held
    elif status == 401:
        assert_error(r, 401, fresh_db, "err_invalid_token")
        assert held
    else:
        assert_error(r, 400, fresh_db, "err_refresh_token_required")
        assert held
        assert set_cookies(r) == []


# --- request bodies ---

@pytest.mark.parametrize("encoding", ["json", "json with charset", "url-encoded", "multipart"])
@pytest.mark.parametrize("password, status", [(PASSWORD, 200), ("Wrong12345x", 401), ("", 400)])
def test_login_reads_json_and_both_form_encodings_alike(server, account, encoding, password, status):
    fields = {"email": account.email, "password": password}
    if encoding == "json":
        kwargs = {"json": fields}
    elif encoding == "json with charset":
        kwargs = {"data": json.dumps(fields).encode(),
                  "headers": {"Content-Type": "application/json; charset=utf-8"}}
    elif encoding == "url-encoded":
        kwargs = {"data": fields}
    else:
        kwargs = {"files": {k: (None, v) for k, v in fields.items()}}
    r = post(server, "login", **kwargs)
    assert r.status_code == status, r.text
    if status == 200:
        assert r.json()["user"]["email"] == account.email


def broken_multipart(fields):
    parts = "".join(f'--AAA\r\nContent-Disposition: form-data; name="{k}"\r\n\r\n{v}\r\n'
                    for k, v in fields.items())
    return (parts + "--AAA--\r\n").encode()


# Each: how to spoil a body of otherwise acceptable fields -> (bytes, Content-Type or None).
BAD_BODIES = {
    "text/plain": lambda f: (json.dumps(f).encode(), "text/plain"),
    "no content type": lambda f: (json.dumps(f).encode(), None),
    "unknown content type": lambda f: (json.dumps(f).encode(), "application/x-whatever"),
    "malformed json": lambda f: (json.dumps(f)[:-1].encode(), "application/json"),
    "empty json": lambda f: (b"", "application/json"),
    "number for a text": lambda f: (json.dumps({**f, next(iter(f)): 5}).encode(), "application/json"),
    "object for a text": lambda f: (json.dumps({**f, next(iter(f)): {}}).encode(), "application/json"),
    "top-level array": lambda f: (json.dumps([f]).encode(), "application/json"),
    "top-level string": lambda f: (b'"text"', "application/json"),
    "multipart, other boundary": lambda f: (broken_multipart(f), "multipart/form-data; boundary=BBB"),
    "multipart, no boundary": lambda f: (broken_multipart(f), "multipart/form-data"),
    "multipart, cut off": lambda f: (broken_multipart(f)[:-12], "multipart/form-data; boundary=AAA"),
    "bad percent-encoding": lambda f: (b"email=%zz&" + "&".join(
        f"{k}={v}" for k, v in f.items() if k != "email").encode(),
        "application/x-www-form-urlencoded"),
}


def acceptable_fields(endpoint, account):
    return {
        "login": lambda: {"email": account.email, "password": PASSWORD},
        "register": lambda: register_body(unique_email("body")),
        "complete-registration": lambda: {"token": "0" * 64},
        "forgot-password": lambda: {"email": account.email},
        "reset-password": lambda: {"token": "0" * 64, "password": "Changed5678y"},
    }[endpoint]()


@pytest.mark.parametrize("endpoint", ["login", "register", "complete-registration",
                                      "forgot-password", "reset-password"])
@pytest.mark.parametrize("spoil", list(BAD_BODIES))
def test_unreadable_bodies_are_refused_before_anything_happens(server, smtp, fresh_db, account,
                                                               endpoint, spoil):
    fields = acceptable_fields(endpoint, account)
    data, content_type = BAD_BODIES[spoil](fields)
    headers = {"Content-Type": content_type} if content_type else {}
    mails = len(delivered(smtp))
    tokens = fresh_db.scalar("SELECT COUNT(*) FROM orvane_refresh_tokens")
    r = post(server, endpoint, data=data, headers=headers)
    assert_error(r, 400, fresh_db, "err_invalid_body")
    assert set_cookies(r) == []
    assert len(delivered(smtp)) == mails
    assert fresh_db.scalar("SELECT COUNT(*) FROM orvane_refresh_tokens") == tokens
    if endpoint == "register":
        assert customer(fresh_db, fields["email"]) == []


@pytest.mark.parametrize("size, status", [(3 * 1024 * 1024, 201), (5 * 1024 * 1024, 413)])
def test_body_limit(server, fresh_db, size, status):
    address = unique_email("big")
    # error_msg is read and ignored, so only the size differs from a good registration.
    body = {**register_body(address), "error_msg": "x" * size}
    r = post(server, "register", body)
    assert r.status_code == status
    if status == 413:
        assert r.json() == {"error": "Request Entity Too Large"}
        assert customer(fresh_db, address) == []
    else:
        assert len(customer(fresh_db, address)) == 1
