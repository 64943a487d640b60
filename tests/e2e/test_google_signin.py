"""Google sign-in end to end: GET /api/v1/public/auth/google and its callback, against a local
stand-in of Google's token and user-information endpoints (google_standin.py), a real MariaDB
and a recording SMTP server for the administrator notices."""

import concurrent.futures
import datetime
import email
import email.utils
import re
import secrets
import time
import urllib.parse
import uuid

import pytest
import requests

from auth_helpers import delivered, feeds
from conftest import launch_server
from google_standin import TOKEN_PATH, USERINFO_PATH, GoogleStandIn, profile
from smtp_fixtures import mail_env
from smtp_server import SmtpServer, _RecordingSMTP

AUTH = "/api/v1/public/auth"
CLIENT_ID = "1234567890-brevando.apps.googleusercontent.com"
CLIENT_SECRET = "GOCSPX-" + secrets.token_urlsafe(18)
REDIRECT_URI = "https://backoffice.example.test/api/v1/public/auth/google/callback"
BASE_URL = "https://backoffice.example.test"
ADMIN = "admin@shop.example.test"
GOOGLE_AUTH_URL = "https://accounts.google.com/o/oauth2/auth"
DEFAULT_SCOPE = ("https://www.googleapis.com/auth/userinfo.email "
                 "https://www.googleapis.com/auth/userinfo.profile")
PASSWORD = "Local12345pass"
ADMIN_SUBJECT = "New User Registration - Repository Assignment Required"
# The total limit of an outbound transfer (README, "Limits").
OUTBOUND_TOTAL_LIMIT = 30.0
ENGLISH = {"Accept-Language": "en"}


@pytest.fixture(scope="module")
def standin():
    s = GoogleStandIn(CLIENT_ID, CLIENT_SECRET, REDIRECT_URI).start()
    yield s
    s.stop()


class _LongLineSMTP(_RecordingSMTP):
    line_length_limit = 1 << 20


@pytest.fixture(scope="module")
def smtp():
    """A recording SMTP server that takes lines of any length: the mails are HTML without white
    space between elements, one line longer than the 1000 octets aiosmtpd allows."""
    s = SmtpServer(auth=("mailer", "mailer-password"))
    controller = s._controller
    controller.factory = lambda: _LongLineSMTP(s, s._new_session(), controller.handler,
                                               **controller.SMTP_kwargs)
    s.start()
    yield s
    s.stop()


def server_env(database, standin, smtp=None, **overrides):
    env = {**database.env(), **standin.env(), "AUTH_JWT_SECRET": "google-signin-test-secret",
           "AUTH_JWT_EXPIRATION": "900", "AUTH_REFRESH_EXPIRATION": "86400", "APP_BASE_URL": BASE_URL}
    if smtp is not None:
        env.update(mail_env(smtp, EMAIL_ADMIN=ADMIN))
    env.update(overrides)
    return env


@pytest.fixture(scope="module")
def server(fresh_db, standin, smtp, tmp_path_factory):
    feeds(smtp, fresh_db)
    s = launch_server(tmp_path_factory.mktemp("google"), server_env(fresh_db, standin, smtp))
    yield s
    assert s.stop() == 0


# --- helpers ---

def set_cookies(response):
    """name -> (value, {attribute: value}) of every Set-Cookie header, attribute names lower-case."""
    out = {}
    for header in response.raw.headers.getlist("Set-Cookie"):
        pair, *attrs = header.split(";")
        name, _, value = pair.partition("=")
        parsed = {}
        for a in attrs:
            k, _, v = a.strip().partition("=")
            parsed[k.lower()] = v
        out[name.strip()] = (value, parsed)
    return out


def expires_in(attrs):
    """Seconds from now until the cookie's Expires date."""
    return (email.utils.parsedate_to_datetime(attrs["expires"]) -
            datetime.datetime.now(datetime.timezone.utc)).total_seconds()


def query_pairs(location):
    """The authorization address split into its base and its (key, value) pairs, in order."""
    base, _, query = location.partition("?")
    return base, urllib.parse.parse_qsl(query, keep_blank_values=True, strict_parsing=True)


def begin(server):
    """GET /google: the answer and the state it stored in the cookie."""
    r = requests.get(server.url(AUTH + "/google"), allow_redirects=False, timeout=15)
    assert r.status_code == 303, r.text
    return r, set_cookies(r)["oauth_state"][0]


def callback(server, params, state_cookie=None, timeout=15):
    cookies = {"oauth_state": state_cookie} if state_cookie is not None else {}
    return requests.get(server.url(AUTH + "/google/callback"), params=params, cookies=cookies,
                        headers=ENGLISH, allow_redirects=False, timeout=timeout)


def sign_in(server, standin, answer, timeout=15, **faults):
    """The whole browser round trip for the Google profile `answer`; the callback's answer and
    the code Google handed out."""
    _, state = begin(server)
    code = standin.grant(answer, **faults)
    return callback(server, {"state": state, "code": code}, state, timeout=timeout), code


def translated(database, key):
    component, _, name = key.partition(".")
    return database.scalar(
        "SELECT t.data FROM orvane_translations t JOIN orvane_scopes s ON s.id = t.scope_id "
        "JOIN orvane_components c ON c.id = t.component_id JOIN orvane_language l ON l.id = t.lang_id "
        "WHERE l.iso_code = 'en' AND s.name = 'Backend' AND c.name = %s AND t.`key` = %s",
        (component, name))


def account(database, address):
    rows = database.query("SELECT * FROM orvane_customers WHERE email = %s", (address,))
    return rows[0] if rows else None


def new_address(tag):
    return f"{tag}-{uuid.uuid4().hex[:10]}@example.test"


def register(server, address, lang="pl"):
    r = requests.post(server.url(AUTH + "/register"), timeout=15, json={
        "email": address, "password": PASSWORD, "confirm_password": PASSWORD,
        "first_name": "Local", "last_name": "Owner", "lang": lang})
    assert r.status_code == 201, r.text


def password_login(server, address):
    return requests.post(server.url(AUTH + "/login"), json={"email": address, "password": PASSWORD},
                         headers=ENGLISH, timeout=15)


def admin_notices(smtp, address):
    """The administrator notices that name `address`."""
    out = []
    for m in delivered(smtp):
        msg = email.message_from_bytes(m.data)
        if m.rcpt_tos == [ADMIN] and msg["Subject"] == ADMIN_SUBJECT and address in m.data.decode():
            out.append(msg)
    return out


def assert_no_auth_cookies(response):
    assert not {"access_token", "refresh_token", "is_authenticated"} & set(set_cookies(response))


def assert_state_cleared(response):
    value, attrs = set_cookies(response)["oauth_state"]
    assert value == ""
    assert -3700 < expires_in(attrs) < -3500
    assert "httponly" in attrs and attrs["samesite"] == "Lax" and attrs["path"] == "/"


def assert_no_secrets_logged(server, *secret_values):
    logs = server.stdout() + server.stderr()
    for value in (CLIENT_SECRET, *secret_values):
        assert value not in logs


# --- starting the sign-in ---

def test_login_stores_state_cookie_and_redirects_to_google(server):
    r, state = begin(server)
    base, pairs = query_pairs(r.headers["Location"])
    assert base == GOOGLE_AUTH_URL
    assert pairs == [("access_type", "online"), ("client_id", CLIENT_ID), ("redirect_uri", REDIRECT_URI),
                     ("response_type", "code"), ("scope", DEFAULT_SCOPE), ("state", state)]
    # Form encoding: the scopes' blank is a plus sign, their slashes and colons are escaped.
    assert "&scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fuserinfo.email+https%3A%2F%2F" in r.headers["Location"]

    assert re.fullmatch(r"[0-9a-f]{32}", state)
    value, attrs = set_cookies(r)["oauth_state"]
    assert 590 < expires_in(attrs) < 610
    assert attrs["path"] == "/" and attrs["samesite"] == "Lax" and "httponly" in attrs
    assert not {"secure", "domain", "max-age"} & set(attrs)
    assert begin(server)[1] != state


@pytest.mark.parametrize("overrides, keys, scope, auth_url, secure", [
    ({"OAUTH_GOOGLE_REDIRECT_URL": None, "Scopes": "openid, email,,"},
     ["access_type", "client_id", "response_type", "scope", "state"], "openid email", GOOGLE_AUTH_URL, False),
    ({"APP_ENVIRONMENT": "production", "OAUTH_GOOGLE_AUTH_URL": "https://sso.example.test/authorize"},
     ["access_type", "client_id", "redirect_uri", "response_type", "scope", "state"], DEFAULT_SCOPE,
     "https://sso.example.test/authorize", True),
    ({"APP_ENVIRONMENT": "Production"},
     ["access_type", "client_id", "redirect_uri", "response_type", "scope", "state"], DEFAULT_SCOPE,
     GOOGLE_AUTH_URL, False),
], ids=["no-redirect-custom-scopes", "production", "production-capitalised"])
def test_login_address_and_cookie_follow_configuration(start_server, fresh_db, standin, overrides, keys,
                                                       scope, auth_url, secure):
    s = start_server(env=server_env(fresh_db, standin, **overrides))
    r, state = begin(s)
    base, pairs = query_pairs(r.headers["Location"])
    assert base == auth_url
    assert [k for k, _ in pairs] == keys
    assert dict(pairs)["scope"] == scope and dict(pairs)["state"] == state
    assert ("secure" in set_cookies(r)["oauth_state"][1]) is secure


# --- the callback's own checks ---

@pytest.mark.parametrize("params, cookie", [
    ({"state": "a" * 32, "code": "4/0Acode"}, None),
    ({"state": "b" * 32, "code": "4/0Acode"}, "a" * 32),
    ({"state": "a" * 31 + "A", "code": "4/0Acode"}, "a" * 32),
    ({"code": "4/0Acode"}, "a" * 32),
    ({"state": "", "code": "4/0Acode"}, ""),
], ids=["no-cookie", "other-state", "one-byte-differs", "no-state", "both-empty"])
def test_callback_without_matching_state_is_refused_and_keeps_the_cookie(server, fresh_db, standin,
                                                                         params, cookie):
    exchanges = len(standin.recorded(TOKEN_PATH))
    r = callback(server, params, cookie)
    assert r.status_code == 400
    assert r.json() == {"error": translated(fresh_db, "error.err_invalid_token")}
    assert r.raw.headers.getlist("Set-Cookie") == []
    assert len(standin.recorded(TOKEN_PATH)) == exchanges


@pytest.mark.parametrize("extra", [{}, {"error": "access_denied"}, {"code": ""}],
                         ids=["no-code", "user-refused", "empty-code"])
def test_callback_without_code_clears_the_state(server, fresh_db, standin, extra):
    _, state = begin(server)
    exchanges = len(standin.recorded(TOKEN_PATH))
    r = callback(server, {"state": state, **extra}, state)
    assert r.status_code == 400
    assert r.json() == {"error": translated(fresh_db, "error.err_invalid_body")}
    assert_state_cleared(r)
    assert_no_auth_cookies(r)
    assert len(standin.recorded(TOKEN_PATH)) == exchanges


# --- Google failing ---

@pytest.mark.parametrize("faults, verified, status, key, logged", [
    ({"token_fault": 400}, True, 500, "error.err_internal_server_error",
     "failed to exchange code: token endpoint answered status 400 (invalid_request)"),
    ({"token_fault": 500}, True, 500, "error.err_internal_server_error",
     "failed to exchange code: token endpoint answered status 500"),
    ({"token_fault": "not_json"}, True, 500, "error.err_internal_server_error",
     "failed to exchange code: token endpoint answer is not a JSON object"),
    # Google's error object has none of the profile's members, so the address reads as unverified.
    ({"userinfo_fault": 401}, True, 400, "error.err_email_not_verified", "email not verified"),
    ({"userinfo_fault": "not_json"}, True, 500, "error.err_internal_server_error",
     "failed to fetch user info: user info is not valid JSON"),
    ({}, False, 400, "error.err_email_not_verified", "email not verified"),
], ids=["token-400", "token-500", "token-not-json", "userinfo-401", "userinfo-not-json", "unverified"])
def test_google_failure_is_answered_as_json_and_logged(server, fresh_db, standin, faults, verified,
                                                       status, key, logged):
    address = new_address("failing")
    r, code = sign_in(server, standin, profile("g-" + uuid.uuid4().hex, address, verified=verified), **faults)
    assert r.status_code == status
    assert r.json() == {"error": translated(fresh_db, key)}
    assert "Location" not in r.headers
    assert_state_cleared(r)
    assert_no_auth_cookies(r)
    assert account(fresh_db, address) is None
    assert server.wait_stdout(AUTH + "/google/callback")
    assert "Google OAuth callback error: " + logged in server.stderr()
    assert_no_secrets_logged(server, code, *standin.issued_tokens())


def test_callback_gives_up_on_google_that_never_answers(server, fresh_db, standin):
    """Both calls to Google run into the total time limit, side by side, instead of hanging."""
    faults = [{"token_fault": "hang"}, {"userinfo_fault": "hang"}]
    began = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(len(faults)) as pool:
        futures = [pool.submit(sign_in, server, standin, profile("g-" + uuid.uuid4().hex, new_address("hang")),
                               timeout=OUTBOUND_TOTAL_LIMIT * 3, **f)
                   for f in faults]
        answers = [(f.result()[0], time.monotonic() - began) for f in futures]
    for r, seconds in answers:
        assert OUTBOUND_TOTAL_LIMIT - 1 < seconds < OUTBOUND_TOTAL_LIMIT + 15
        assert r.status_code == 500
        assert r.json() == {"error": translated(fresh_db, "error.err_internal_server_error")}
    log = server.stderr()
    assert "Google OAuth callback error: failed to exchange code: " in log
    assert "Google OAuth callback error: failed to fetch user info: " in log


# --- signing in ---

def assert_signed_in(server, response, lang):
    """A 303 to the front end in `lang` carrying the three session cookies; the session's user."""
    assert response.status_code == 303, response.text
    assert response.headers["Location"] == f"{BASE_URL}/{lang}"
    cookies = set_cookies(response)
    assert list(cookies) == ["oauth_state", "access_token", "refresh_token", "is_authenticated"]
    assert "httponly" in cookies["access_token"][1] and "httponly" in cookies["refresh_token"][1]
    assert "httponly" not in cookies["is_authenticated"][1] and cookies["is_authenticated"][0] == "1"
    assert 890 < expires_in(cookies["access_token"][1]) < 910
    assert re.fullmatch(r"[0-9a-f]{64}", cookies["refresh_token"][0])
    assert_state_cleared(response)
    me = requests.get(server.url(AUTH + "/me"), timeout=15,
                      headers={"Authorization": "Bearer " + cookies["access_token"][0]})
    assert me.status_code == 200, me.text
    return me.json()["user"]


def test_first_sign_in_creates_a_google_account_and_tells_the_administrator(server, fresh_db, standin, smtp):
    address = new_address("newcomer")
    google_id = "1" + str(uuid.uuid4().int)[:20]
    answer = profile(google_id, address, given="Grace", family="Hopper", name="Grace <Admiral> Hopper")
    tokens_before = set(standin.issued_tokens())
    r, code = sign_in(server, standin, answer)

    user = assert_signed_in(server, r, "en")
    assert (user["email"], user["first_name"], user["last_name"], user["role"], user["lang"]) == (
        address, "Grace", "Hopper", "user", "en")
    row = account(fresh_db, address)
    assert row["provider"] == "google" and row["provider_id"] == google_id
    assert row["avatar_url"] == answer["picture"]
    assert (row["is_active"], row["email_verified"], row["role"], row["lang"]) == (1, 1, "user", "en")
    assert not row["password"]
    assert row["last_login_at"] is not None

    [notice] = admin_notices(smtp, address)
    assert "Grace &lt;Admiral&gt; Hopper" in notice.get_payload()

    # The code went to the token endpoint as a form, the client authenticated in the form too.
    [exchange] = [x for x in standin.recorded(TOKEN_PATH) if x.form().get("code") == [code]]
    assert exchange.headers["content-type"] == "application/x-www-form-urlencoded"
    assert "authorization" not in exchange.headers
    assert exchange.form() == {"grant_type": ["authorization_code"], "code": [code],
                               "redirect_uri": [REDIRECT_URI], "client_id": [CLIENT_ID],
                               "client_secret": [CLIENT_SECRET]}
    [token] = set(standin.issued_tokens()) - tokens_before
    assert any(x.headers.get("authorization") == "Bearer " + token for x in standin.recorded(USERINFO_PATH))
    assert_no_secrets_logged(server, code, token, set_cookies(r)["refresh_token"][0])


@pytest.mark.parametrize("verified", [True, False], ids=["verified", "never-verified"])
def test_sign_in_links_the_local_account_with_that_address(server, fresh_db, standin, smtp, verified):
    """A verified owner keeps the password; a never-verified account loses it, since whoever
    registered the address chose it before anybody proved owning the address."""
    address = new_address("local")
    register(server, address, lang="pl")
    fresh_db.execute("UPDATE orvane_customers SET email_verified = %s WHERE email = %s", (int(verified), address))
    before = account(fresh_db, address)
    google_id = "2" + str(uuid.uuid4().int)[:20]

    r, _ = sign_in(server, standin, profile(google_id, address, given="Google", family="Name"))

    user = assert_signed_in(server, r, "pl")
    assert (user["user_id"], user["first_name"], user["last_name"]) == (before["id"], "Local", "Owner")
    row = account(fresh_db, address)
    assert (row["provider"], row["provider_id"], row["is_active"], row["email_verified"]) == (
        "google", google_id, 1, 1)
    assert row["avatar_url"].endswith(google_id + "=s96-c")
    login = password_login(server, address)
    if verified:
        assert row["password"] == before["password"]
        assert login.status_code == 200, login.text
        assert admin_notices(smtp, address) == []
    else:
        assert not row["password"]
        assert login.status_code == 401
        assert login.json() == {"error": translated(fresh_db, "error.err_invalid_credentials")}
        assert len(admin_notices(smtp, address)) == 1


def test_later_sign_in_finds_the_account_by_google_id_after_the_address_changed(server, fresh_db, standin,
                                                                               smtp):
    address = new_address("moving")
    google_id = "3" + str(uuid.uuid4().int)[:20]
    r, _ = sign_in(server, standin, profile(google_id, address))
    assert r.status_code == 303, r.text
    fresh_db.execute("UPDATE orvane_customers SET lang = 'pl' WHERE email = %s", (address,))
    first = account(fresh_db, address)
    notices = len(admin_notices(smtp, address))

    changed = new_address("moved")
    picture = "https://lh3.googleusercontent.com/a/new-picture"
    r, _ = sign_in(server, standin, profile(google_id, changed, given="Other", family="Person", picture=picture))

    user = assert_signed_in(server, r, "pl")
    assert (user["user_id"], user["email"], user["first_name"]) == (first["id"], address, "Ada")
    assert account(fresh_db, changed) is None
    row = account(fresh_db, address)
    assert row["avatar_url"] == picture
    assert row["last_login_at"] > first["last_login_at"]
    assert len(admin_notices(smtp, address)) == notices and admin_notices(smtp, changed) == []


def google_account(server, standin, fresh_db, address, google_id):
    r, _ = sign_in(server, standin, profile(google_id, address))
    assert r.status_code == 303, r.text


def local_account(server, standin, fresh_db, address, google_id):
    register(server, address)
    fresh_db.execute("UPDATE orvane_customers SET email_verified = 1 WHERE email = %s", (address,))


@pytest.mark.parametrize("make", [google_account, local_account], ids=["by-google-id", "by-address"])
def test_switched_off_account_is_refused(server, fresh_db, standin, make):
    address = new_address("inactive")
    google_id = "4" + str(uuid.uuid4().int)[:20]
    make(server, standin, fresh_db, address, google_id)
    fresh_db.execute("UPDATE orvane_customers SET is_active = 0 WHERE email = %s", (address,))
    before = account(fresh_db, address)
    refresh_rows = fresh_db.scalar("SELECT COUNT(*) FROM orvane_refresh_tokens WHERE customer_id = %s",
                                   (before["id"],))

    r, _ = sign_in(server, standin, profile(google_id, address))

    assert r.status_code == 400
    assert r.json() == {"error": translated(fresh_db, "error.err_user_inactive")}
    assert_no_auth_cookies(r)
    assert_state_cleared(r)
    after = account(fresh_db, address)
    assert {k: after[k] for k in ("is_active", "provider", "provider_id", "password")} == {
        k: before[k] for k in ("is_active", "provider", "provider_id", "password")}
    assert fresh_db.scalar("SELECT COUNT(*) FROM orvane_refresh_tokens WHERE customer_id = %s",
                           (before["id"],)) == refresh_rows
    assert "Google OAuth callback error: user account is inactive" in server.stderr()


def test_an_administrators_change_made_during_google_sign_ins_survives_them(server, standin, fresh_db):
    """Google sign-ins write only the sign-in time and the picture, never the row they read, so a
    name an administrator changes while sign-ins run stays as it was set."""
    import threading

    address = new_address("racing")
    google_id = str(uuid.uuid4().int)[:21]
    first, _ = sign_in(server, standin, profile(google_id, address))
    assert first.status_code == 303, first.text
    stop = threading.Event()

    def keep_signing_in():
        while not stop.is_set():
            r, _ = sign_in(server, standin, profile(google_id, address))
            assert r.status_code == 303, r.text

    reverted = []
    with concurrent.futures.ThreadPoolExecutor(6) as pool:
        loops = [pool.submit(keep_signing_in) for _ in range(6)]
        try:
            time.sleep(0.3)
            for i in range(30):
                name = f"Renamed {i}"
                fresh_db.execute("UPDATE orvane_customers SET first_name = %s WHERE email = %s", (name, address))
                time.sleep(0.05)
                if account(fresh_db, address)["first_name"] != name:
                    reverted.append(name)
        finally:
            stop.set()
            for f in loops:
                f.result(timeout=60)
    assert reverted == []
