"""The authentication guard at its two places: in front of everything below /api/v1/restricted
and in front of /api/v1/public/auth/me and the other paths below /api/v1/public/auth that no
sign-in route answers. Where the token comes from, the refusals with their fixed texts, the
account reloaded on every request, and OPTIONS passing without any guard."""

import http.client
import json

import pytest

from auth_helpers import (AUTH, BAD_HEADER, BAD_TOKEN, ENTRY_PAGE, INACTIVE, NO_USER, TOKEN_REQUIRED,
                          call, error_text, launch_auth_server, signup)

ME = f"{AUTH}/me"
RESTRICTED = "/api/v1/restricted/anything"


@pytest.fixture(scope="module")
def server(fresh_db, smtp, tmp_path_factory):
    s = launch_auth_server(tmp_path_factory.mktemp("auth-guard"), fresh_db, smtp)
    yield s
    assert s.stop() == 0


@pytest.fixture(scope="module")
def account(server, smtp):
    return signup(server, smtp, first="Jan", last="Kos")


def guarded(server, path, authorization=None, cookie=None, method="GET"):
    headers = {}
    if authorization is not None:
        headers["Authorization"] = authorization
    if cookie is not None:
        headers["Cookie"] = f"access_token={cookie}"
    return call(server, method, path, headers=headers)


def assert_refused(response, status, text):
    assert (response.status_code, response.json()) == (status, {"error": text})
    assert response.headers["Content-Type"].startswith("application/json")


# {t} stands for the account's valid access token.
CREDENTIALS = [
    ("nothing", None, None, 401, TOKEN_REQUIRED),
    ("empty cookie", None, "", 401, TOKEN_REQUIRED),
    ("empty header, empty cookie", "", "", 401, TOKEN_REQUIRED),
    ("empty header, valid cookie", "", "{t}", 200, None),
    ("bearer in lower case", "bearer {t}", None, 401, BAD_HEADER),
    ("BEARER", "BEARER {t}", None, 401, BAD_HEADER),
    ("two spaces", "Bearer  {t}", None, 401, BAD_HEADER),
    ("token with a space", "Bearer a b", None, 401, BAD_HEADER),
    # HTTP takes white space at the ends of a field value away: these reach the guard trimmed.
    ("trailing space", "Bearer {t} ", None, 200, None),
    ("empty token", "Bearer ", None, 401, BAD_HEADER),
    ("tab instead of space", "Bearer\t{t}", None, 401, BAD_HEADER),
    ("scheme only", "Bearer", None, 401, BAD_HEADER),
    ("token only", "{t}", None, 401, BAD_HEADER),
    ("basic scheme", "Basic abc", None, 401, BAD_HEADER),
    ("malformed header, valid cookie", "bearer {t}", "{t}", 401, BAD_HEADER),
    ("forged header, valid cookie", "Bearer abc.def.ghi", "{t}", 401, BAD_TOKEN),
    ("forged cookie", None, "abc.def.ghi", 401, BAD_TOKEN),
    ("valid header", "Bearer {t}", None, 200, None),
    ("valid header, forged cookie", "Bearer {t}", "abc.def.ghi", 200, None),
    ("valid cookie", None, "{t}", 200, None),
]


@pytest.mark.parametrize("path", [ME, RESTRICTED])
@pytest.mark.parametrize("case, authorization, cookie, status, error", CREDENTIALS,
                         ids=[c[0] for c in CREDENTIALS])
def test_where_the_token_comes_from(server, account, path, case, authorization, cookie, status, error):
    fill = (lambda v: None if v is None else v.replace("{t}", account.access_token))
    r = guarded(server, path, fill(authorization), fill(cookie))
    if error is not None:
        assert_refused(r, status, error)
    elif path == ME:
        assert r.status_code == 200
        assert r.json()["user"]["user_id"] == account.user_id
    else:
        assert (r.status_code, r.content) == (200, ENTRY_PAGE)


def test_me_shows_the_account_as_stored_now(server, fresh_db, account):
    r = guarded(server, ME, f"Bearer {account.access_token}")
    assert r.json() == {"user": {"user_id": account.user_id, "email": account.email, "username": "",
                                 "role": "user", "first_name": "Jan", "last_name": "Kos",
                                 "lang": "en"}}
    fresh_db.execute("UPDATE orvane_customers SET first_name = 'Janek', role = 'admin', lang = 'pl' "
                     "WHERE id = %s", (account.user_id,))
    try:
        user = guarded(server, ME, f"Bearer {account.access_token}").json()["user"]
        assert (user["first_name"], user["role"], user["lang"]) == ("Janek", "admin", "pl")
    finally:
        fresh_db.execute("UPDATE orvane_customers SET first_name = 'Jan', role = 'user', lang = 'en' "
                         "WHERE id = %s", (account.user_id,))


@pytest.mark.parametrize("path", [ME, RESTRICTED])
@pytest.mark.parametrize("change, status, error", [
    ("deleted_at = NOW()", 401, NO_USER),
    ("is_active = 0", 403, INACTIVE),
    ("email_verified = 0", 200, None),  # the guard does not look at the verification
])
def test_account_state_after_the_token_was_issued(server, smtp, fresh_db, path, change, status, error):
    account = signup(server, smtp)
    fresh_db.execute(f"UPDATE orvane_customers SET {change} WHERE id = %s", (account.user_id,))
    r = guarded(server, path, f"Bearer {account.access_token}")
    if error is None:
        assert r.status_code == 200
    else:
        assert_refused(r, status, error)


@pytest.mark.parametrize("method, path", [
    ("GET", f"{AUTH}/login"),             # sign-in is a POST route; GET falls to the guard
    ("GET", f"{AUTH}/no-such-route"),
    ("GET", f"{AUTH}/google/other"),
    ("GET", "/API/V1/PUBLIC/AUTH/ME/"),   # paths are matched without case and trailing slash
    ("GET", "/api/v1/restricted"),
    ("GET", "/api/v1/restricted/"),
    ("GET", RESTRICTED),
    ("GET", "/API/V1/Restricted/Anything"),
    ("GET", "/api/v1/restricted/product-description/get-product-description"
            "?productID=1&productShopID=1&productLangID=1"),
    ("HEAD", RESTRICTED),
    ("POST", RESTRICTED),
    ("DELETE", f"{AUTH}/me"),
    ("PUT", f"{AUTH}/login"),
])
def test_guarded_paths_refuse_requests_without_credentials(server, method, path):
    r = call(server, method, path)
    if method == "HEAD":
        assert (r.status_code, r.content) == (401, b"")
    else:
        assert_refused(r, 401, TOKEN_REQUIRED)


@pytest.mark.parametrize("path", [f"{AUTH}/login", f"{AUTH}/no-such-route", RESTRICTED,
                                  "/API/V1/Restricted/Anything"])
def test_guarded_paths_without_a_route_serve_the_entry_page_when_signed_in(server, account, path):
    r = guarded(server, path, f"Bearer {account.access_token}")
    assert (r.status_code, r.content) == (200, ENTRY_PAGE)


@pytest.mark.parametrize("path", ["/api/v1/restrictedx", "/api/v1/public/authx/me",
                                  "/api/v1/public/auth-me"])
def test_paths_that_only_start_with_a_guarded_prefix_are_not_guarded(server, path):
    r = call(server, "GET", path)
    assert (r.status_code, r.content) == (200, ENTRY_PAGE)


@pytest.mark.parametrize("path", [ME, RESTRICTED, "/api/v1/restricted",
                                  "/api/v1/restricted/product-description/save-product-description"])
def test_options_pass_without_any_guard(server, path):
    r = call(server, "OPTIONS", path, headers={"Authorization": "bearer broken"})
    assert (r.status_code, r.text) == (200, "OK")


def test_sign_in_routes_are_not_guarded(server, fresh_db):
    r = call(server, "POST", f"{AUTH}/login", json={"email": "", "password": ""},
             headers={"Authorization": "Basic abc"})
    assert (r.status_code, r.json()) == (400, {"error": error_text(fresh_db, "en",
                                                                   "err_email_password_required")})


def test_one_connection_carries_nothing_from_one_request_to_the_next(server, account):
    """A keep-alive connection serves request after request: the credentials and cookies of one
    request and the header fields of its answer never show in the next."""
    conn = http.client.HTTPConnection("127.0.0.1", server.port, timeout=30)
    try:
        def ask(method, path, headers=None, body=None):
            conn.request(method, path, body=body, headers=headers or {})
            r = conn.getresponse()
            return r.status, r.getheaders(), json.loads(r.read() or b"null")

        status, _, body = ask("GET", ME, {"Authorization": f"Bearer {account.access_token}"})
        assert status == 200 and body["user"]["email"] == account.email
        assert ask("GET", ME)[::2] == (401, {"error": TOKEN_REQUIRED})
        status, _, _ = ask("GET", ME, {"Cookie": f"access_token={account.access_token}"})
        assert status == 200
        assert ask("GET", ME)[::2] == (401, {"error": TOKEN_REQUIRED})

        status, headers, _ = ask("POST", f"{AUTH}/login",
                                 {"Content-Type": "application/json"},
                                 json.dumps({"email": account.email,
                                             "password": account.password}))
        assert status == 200 and any(k == "Set-Cookie" for k, _ in headers)
        status, headers, _ = ask("GET", "/health")
        assert status == 200
        assert [k for k, _ in headers] == [
            "X-Content-Type-Options", "Access-Control-Allow-Origin", "Access-Control-Allow-Methods",
            "Access-Control-Allow-Headers", "Content-Type", "Date", "Content-Length"]
    finally:
        conn.close()
