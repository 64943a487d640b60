"""Secrets never show where they do not belong.

One server runs every flow with known secret values: sign-up with the mail sent through an SMTP
server that demands AUTH with a known password, confirmation, sign-in (also with a wrong
password), refresh rotation by cookie and by body, sign-out, the password reset, Google sign-in
through the stand-in with a known client secret and codes (also failing at either endpoint),
machine translation with a known OpenAI key (also refused by the API), and guarded reads with
the access tokens. Afterwards each secret is looked for, as written and URL- or JSON-encoded, in
the server's standard output and standard error, in the body, each Set-Cookie and each other
header of every answer, and in every mail; WHERE_ALLOWED names the only places where each
may appear. The handlers put the access token in the body of the sign-in answers (login,
complete-registration, refresh) and, with the refresh token, in their Set-Cookie lines; Google
sign-in sets only the cookies; the mailed tokens travel only in their mails.
"""

import json
import secrets
import urllib.parse
import uuid

import pytest

from auth_helpers import (AUTH, call, cookie_values, delivered, launch_auth_server, login, parse_mail, post,
                          refresh, register_body, reset_token, set_cookies, start_smtp,
                          unique_email, verification_token)
from google_standin import TOKEN_PATH, GoogleStandIn, profile
from openai_standin import OpenAIStandIn, completed, http_error, malformed
from test_google_signin import begin, callback
from test_product_descriptions import GET, TRANSLATE, UPDATABLE, full_row, key, put_row, tagged, tkey

JWT_SECRET = "jwt-" + secrets.token_hex(24)
SMTP_LOGIN = "mailer-" + secrets.token_hex(4)
SMTP_PASSWORD = "smtp-" + secrets.token_hex(16)
OPENAI_KEY = "sk-proj-" + secrets.token_hex(24)
CLIENT_ID = "987654321-secrets.apps.googleusercontent.com"
CLIENT_SECRET = "GOCSPX-" + secrets.token_urlsafe(24)
REDIRECT_URI = "https://backoffice.example.test/api/v1/public/auth/google/callback"


def password(tag):
    """A password the policy accepts (ten characters, a capital, a small letter, a digit)."""
    return f"{tag}-{secrets.token_hex(8)}-Aa1"


PASSWORD = password("first")
NEW_PASSWORD = password("second")
WRONG_PASSWORD = password("wrong")
MISMATCHED = password("mismatch")
PRODUCT = 700000 + secrets.randbelow(100000)

# The answers that sign in, as their steps are named below.
SIGN_INS = ["confirm", "login", "refresh by cookie", "refresh by body", "login with the new password",
            "google callback"]

# secret -> the only places it may show (the names `places` gives them); nowhere else.
WHERE_ALLOWED = {
    "AUTH_JWT_SECRET": [],
    "DB_PASSWORD": [],
    "EMAIL_SMTP_PASSWORD": [],
    "OPENAI_API_KEY": [],
    "OAUTH_GOOGLE_CLIENT_SECRET": [],
    "Google authorization codes": [],
    "Google access tokens": [],
    "passwords": [],
    "verification token": ["verification mail"],
    "reset token": ["reset mail"],
    "OAuth state": ["google start: Location", "google start: Set-Cookie oauth_state"],
    **{f"access token of {s}": [f"{s}: body", f"{s}: Set-Cookie access_token"] for s in SIGN_INS},
    **{f"refresh token of {s}": [f"{s}: Set-Cookie refresh_token"] for s in SIGN_INS},
}
# A secret with places must show in one of them, which proves that the value looked for is the
# one handed out; those that go nowhere are checked at the peers they went to.
MUST_SHOW = {name for name, allowed in WHERE_ALLOWED.items() if allowed}


def encodings(value):
    """A secret as written, URL-encoded and JSON-escaped."""
    return {value, urllib.parse.quote(value, safe=""), urllib.parse.quote_plus(value),
            json.dumps(value)[1:-1]}


class Flows:
    """The answers of every step by name, in order."""

    def __init__(self):
        self.answers = {}

    def step(self, name, response, status):
        assert name not in self.answers, name
        self.answers[name] = response
        assert response.status_code == status, (name, response.status_code, response.text)
        return response


def places(server, flows, smtp):
    """name -> text of every place a secret could show up."""
    out = {"standard output": server.stdout(), "standard error": server.stderr()}
    for step, r in flows.answers.items():
        out[f"{step}: body"] = r.content.decode(errors="replace")
        for cookie in set_cookies(r):
            out[f"{step}: Set-Cookie {cookie.name}"] = f"{cookie.value}; {cookie.attrs}"
        for name, value in r.headers.items():
            if name.lower() != "set-cookie":
                out[f"{step}: {name}"] = value
    for i, message in enumerate(delivered(smtp)):
        raw = message.data.decode(errors="replace")
        text = raw + "\n" + parse_mail(message).body
        name = ("verification mail" if "/verify-email?token=" in raw else
                "reset mail" if "/reset-password?token=" in raw else f"mail {i}")
        assert name not in out, name
        out[name] = text
    return out


@pytest.fixture(scope="module")
def smtp():
    s = start_smtp()
    # The mail server accepts only this module's own login; set before any client connects.
    s.auth = (SMTP_LOGIN, SMTP_PASSWORD)
    yield s
    s.stop()


@pytest.fixture(scope="module")
def google():
    s = GoogleStandIn(CLIENT_ID, CLIENT_SECRET, REDIRECT_URI).start()
    yield s
    s.stop()


@pytest.fixture(scope="module")
def openai():
    s = OpenAIStandIn(OPENAI_KEY).start()
    yield s
    s.stop()


@pytest.fixture(scope="module")
def run(fresh_db, smtp, google, openai, tmp_path_factory):
    """Runs every flow on one server, stops it, and returns (secret name -> values, places)."""
    server = launch_auth_server(tmp_path_factory.mktemp("secrets"), fresh_db, smtp,
                                AUTH_JWT_SECRET=JWT_SECRET, EMAIL_SMTP_USER=SMTP_LOGIN,
                                EMAIL_SMTP_PASSWORD=SMTP_PASSWORD, OPENAI_API_KEY=OPENAI_KEY,
                                OPENAI_BASE_URL=openai.base_url, **google.env())
    flows = Flows()
    step = flows.step
    email = unique_email("secrets")
    try:
        # Sign-up and confirmation, with the refusals that log their errors.
        step("register", post(server, "register", register_body(email, password=PASSWORD)), 201)
        step("register again", post(server, "register", register_body(email, password=WRONG_PASSWORD)),
             409)
        step("register mismatched", post(server, "register", register_body(
            unique_email("mismatch"), password=PASSWORD, confirm=MISMATCHED)), 400)
        verification = verification_token(smtp, email)
        step("confirm", post(server, "complete-registration", {"token": verification}), 201)
        step("confirm again", post(server, "complete-registration", {"token": verification}), 400)

        # Sign-in and refresh rotation.
        step("login wrong", login(server, email, WRONG_PASSWORD), 401)
        step("login", login(server, email, PASSWORD), 200)
        first_refresh = cookie_values(flows.answers["login"])["refresh_token"]
        r = step("refresh by cookie", refresh(server, cookie=first_refresh), 200)
        step("refresh reused", refresh(server, cookie=first_refresh), 401)
        r = step("refresh by body",
                 refresh(server, body={"refresh_token": cookie_values(r)["refresh_token"]}), 200)
        access, last_refresh = r.json()["access_token"], cookie_values(r)["refresh_token"]

        # Guarded reads and machine translation with the access token.
        step("me by header", call(server, "GET", f"{AUTH}/me",
                                  headers={"Authorization": f"Bearer {access}"}), 200)
        step("me by cookie", call(server, "GET", f"{AUTH}/me",
                                  headers={"Cookie": f"access_token={access}"}), 200)
        put_row(fresh_db, PRODUCT, **full_row(PRODUCT))
        bearer = {"Authorization": f"Bearer {access}"}
        step("product read", call(server, "GET", GET, params=key(PRODUCT), headers=bearer), 200)
        openai.reply(completed([tagged({f: f"[pl] {f}" for f in UPDATABLE})]))
        step("translate", call(server, "GET", TRANSLATE, params=tkey(PRODUCT), headers=bearer), 200)
        openai.reply(http_error(401))
        step("translate refused by the API", call(server, "GET", TRANSLATE, params=tkey(PRODUCT),
                                                  headers=bearer), 503)
        openai.reply(malformed())
        step("translate cut off", call(server, "GET", TRANSLATE, params=tkey(PRODUCT), headers=bearer),
             503)

        # Sign-out, then the password reset.
        step("logout", post(server, "logout", headers={"Cookie": f"refresh_token={last_refresh}"}), 200)
        step("refresh after logout", refresh(server, cookie=last_refresh), 401)
        step("forgot", post(server, "forgot-password", {"email": email}), 200)
        mailed_reset = reset_token(smtp, email)
        step("reset with a wrong token", post(server, "reset-password", {
            "token": secrets.token_hex(32), "password": NEW_PASSWORD}), 400)
        step("reset", post(server, "reset-password", {"token": mailed_reset, "password": NEW_PASSWORD}),
             200)
        step("reset again", post(server, "reset-password",
                                 {"token": mailed_reset, "password": WRONG_PASSWORD}), 400)
        step("login with the old password", login(server, email, PASSWORD), 401)
        step("login with the new password", login(server, email, NEW_PASSWORD), 200)

        # Google sign-in, then failures at each of Google's endpoints.
        r, state = begin(server)
        flows.answers["google start"] = r
        code = google.grant(profile("g-" + uuid.uuid4().hex, unique_email("google")))
        r = step("google callback", callback(server, {"state": state, "code": code}, state), 303)
        google_access = cookie_values(r)["access_token"]
        google_cookie = {"Cookie": f"access_token={google_access}"}
        step("product read with the Google sign-in",
             call(server, "GET", GET, params=key(PRODUCT), headers=google_cookie), 200)
        codes = [code]
        for n, fault in enumerate([{"token_fault": 500}, {"userinfo_fault": "not_json"}]):
            r, failed_state = begin(server)
            flows.answers[f"google start failing {n}"] = r
            failed_code = google.grant(profile("g-" + uuid.uuid4().hex, unique_email("google")), **fault)
            codes.append(failed_code)
            step(f"google callback failing {n}",
                 callback(server, {"state": failed_state, "code": failed_code}, failed_state), 500)
    finally:
        status = server.stop()
    assert status == 0, server.stderr()[-3000:]

    values = {
        "AUTH_JWT_SECRET": [JWT_SECRET],
        "DB_PASSWORD": [fresh_db.env()["DB_PASSWORD"]],
        "EMAIL_SMTP_PASSWORD": [SMTP_PASSWORD],
        "OPENAI_API_KEY": [OPENAI_KEY],
        "OAUTH_GOOGLE_CLIENT_SECRET": [CLIENT_SECRET],
        "Google authorization codes": codes,
        "Google access tokens": google.issued_tokens(),
        "passwords": [PASSWORD, NEW_PASSWORD, WRONG_PASSWORD, MISMATCHED],
        "verification token": [verification],
        "reset token": [mailed_reset],
        "OAuth state": [state],
    }
    for s in SIGN_INS:
        cookies = cookie_values(flows.answers[s])
        values[f"access token of {s}"] = [cookies["access_token"]]
        values[f"refresh token of {s}"] = [cookies["refresh_token"]]
    return values, places(server, flows, smtp)


@pytest.mark.parametrize("secret", list(WHERE_ALLOWED))
def test_secret_shows_only_where_it_belongs(run, secret):
    values, texts = run
    assert values[secret] and all(values[secret]), secret
    # Two sign-ins within one second get the same access token: such a value may show
    # wherever either may.
    allowed = set()
    for name, others in values.items():
        if set(others) & set(values[secret]):
            allowed.update(WHERE_ALLOWED[name])
    for value in values[secret]:
        forms = encodings(value)
        found = {place for place, text in texts.items() if any(form in text for form in forms)}
        assert found - allowed == set(), f"{secret} shows in {sorted(found - allowed)}"
        if secret in MUST_SHOW:
            assert found & set(WHERE_ALLOWED[secret]), f"{secret} is not where it was handed out"


def test_the_secrets_went_to_their_peers(run, smtp, google, openai):
    """The secrets that show nowhere were the ones the server used with its peers."""
    assert any(s.auth_password == SMTP_PASSWORD.encode() and s.auth_login == SMTP_LOGIN.encode()
               for s in smtp.sessions)
    assert len(delivered(smtp)) >= 3
    assert {r.headers.get("authorization") for r in openai.recorded()} == {f"Bearer {OPENAI_KEY}"}
    exchanges = [r.form() for r in google.recorded(TOKEN_PATH)]
    assert sorted(form["code"][0] for form in exchanges) == sorted(run[0]["Google authorization codes"])
    assert all(form["client_secret"] == [CLIENT_SECRET] for form in exchanges)
