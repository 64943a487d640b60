"""The account flows over HTTP against a real database and a recording SMTP server: sign-up with
the mailed verification link, confirmation, sign-in, me, refresh and sign-out in one path; the
refusals of sign-in, sign-up and confirmation; password reset with its rate limit and the
revocation of every refresh token."""

import html
import re
import secrets
import time
from datetime import timedelta

import pytest

from auth_helpers import (ADMIN, ADMIN_SUBJECT, BASE_URL, COOKIES, HEX64, JWT_EXP, PASSWORD, SECRET,
                          SENDER, SMTP_USER, cookie_values, customer, delivered, error_text, escape,
                          launch_auth_server, local_now, login, mailed_token, mails_to, me,
                          only_mail_to, post, refresh, refresh_hashes, register, register_body,
                          reset_token, set_cookies, sha256_hex, signed_in, signup, text,
                          unique_email, verification_token)

NEW_PASSWORD = "Changed5678y"
WRONG = "Wrong12345x"


@pytest.fixture(scope="module")
def server(fresh_db, smtp, tmp_path_factory):
    s = launch_auth_server(tmp_path_factory.mktemp("auth-flows"), fresh_db, smtp)
    yield s
    assert s.stop() == 0


def session_of(row):
    return {"user_id": row["id"], "email": row["email"], "username": "", "role": "user",
            "first_name": row["first_name"], "last_name": row["last_name"], "lang": row["lang"]}


def assert_auth_response(body, row):
    assert list(body) == ["access_token", "token_type", "expires_in", "user"]
    assert body["token_type"] == "Bearer"
    assert body["expires_in"] == JWT_EXP
    assert list(body["user"]) == ["user_id", "email", "username", "role", "first_name", "last_name",
                                  "lang"]
    assert body["user"] == session_of(row)


def assert_signed_in_cookies(response):
    values = cookie_values(response)
    assert [c.name for c in set_cookies(response)] == COOKIES
    assert values["access_token"] == response.json()["access_token"]
    assert HEX64.fullmatch(values["refresh_token"])
    assert values["is_authenticated"] == "1"
    return values


def admin_notices_about(smtp, address):
    return [m for m in mails_to(smtp, ADMIN) if escape(address) in m.body]


def assert_error(response, status, database, name, iso="en"):
    assert (response.status_code, response.json()) == (status, {"error": error_text(database, iso, name)})


def insert_google_account(database, address):
    database.execute(
        "INSERT INTO orvane_customers (email, password, first_name, last_name, provider, provider_id, "
        "is_active, email_verified, lang) VALUES (%s, '', 'Gina', 'Google', 'google', %s, 1, 1, 'en')",
        (address, secrets.token_hex(8)))


# --- the whole path ---

def test_sign_up_confirm_sign_in_refresh_and_sign_out(server, smtp, fresh_db):
    address = unique_email("path")

    # Registration answers in the request's language; the mail is in the registration's.
    began = local_now()
    r = register(server, address, lang="pl", request_lang="en")
    assert r.status_code == 201
    assert r.json() == {"message": text(fresh_db, "en", "auth.auth_registration_successful")}
    assert set_cookies(r) == []

    mail = only_mail_to(smtp, address)
    assert (mail.mail_from, mail.rcpt_tos) == (SENDER, [address])
    assert sorted(name for name, _ in mail.fields) == sorted(
        ["From", "To", "Subject", "MIME-Version", "Content-Type"])
    assert mail.header("From") == f"Brevando <{SENDER}>"
    assert mail.header("To") == address
    assert mail.subject == text(fresh_db, "pl", "email.email_verification_subject")
    assert mail.header("MIME-Version") == "1.0"
    assert mail.header("Content-Type") == "text/html; charset=utf-8"
    token = mailed_token(mail, "verify-email")
    assert HEX64.fullmatch(token)
    link = f"{BASE_URL}/pl/verify-email?token={token}"
    assert html.unescape(mail.hrefs()[0]) == link
    assert mail.link_box() == escape(link)

    [row] = customer(fresh_db, address)
    assert (row["is_active"], row["email_verified"], row["role"], row["provider"], row["lang"]) == (
        1, 0, "user", "local", "pl")
    assert (row["first_name"], row["last_name"]) == ("Anna", "Nowak")
    assert row["email_verification_token"] == sha256_hex(token)
    expires = row["email_verification_expires"] - timedelta(hours=24)
    assert began - timedelta(seconds=2) <= expires <= local_now() + timedelta(seconds=2)
    assert row["password"].startswith("$2") and len(row["password"]) == 60

    assert_error(login(server, address, lang="en"), 400, fresh_db, "err_email_not_verified")

    r = post(server, "complete-registration", {"token": token})
    assert r.status_code == 201
    [row] = customer(fresh_db, address)
    assert_auth_response(r.json(), row)
    assert_signed_in_cookies(r)
    assert (row["is_active"], row["email_verified"]) == (1, 1)
    assert row["email_verification_token"] in ("", None)
    assert row["email_verification_expires"] is None

    [notice] = admin_notices_about(smtp, address)
    assert (notice.mail_from, notice.rcpt_tos, notice.subject) == (SENDER, [ADMIN], ADMIN_SUBJECT)
    assert "<p><strong>Name:</strong> Anna Nowak</p>" in notice.body
    assert f"<p><strong>Email:</strong> {escape(address)}</p>" in notice.body

    r = login(server, address)
    assert r.status_code == 200
    assert_auth_response(r.json(), row)
    first = assert_signed_in_cookies(r)

    for kwargs in ({"token": first["access_token"]}, {"cookie": first["access_token"]}):
        r = me(server, **kwargs)
        assert (r.status_code, r.json()) == (200, {"user": session_of(row)}), kwargs

    r = refresh(server, cookie=first["refresh_token"])
    assert r.status_code == 200
    assert_auth_response(r.json(), row)
    second = assert_signed_in_cookies(r)
    assert second["refresh_token"] != first["refresh_token"]
    assert me(server, token=second["access_token"]).status_code == 200
    assert_error(refresh(server, cookie=first["refresh_token"]), 401, fresh_db, "err_invalid_token")

    r = post(server, "logout", headers={"Cookie": f"refresh_token={second['refresh_token']}"})
    assert (r.status_code, r.json()) == (200, {"message": text(fresh_db, "en",
                                                               "auth.auth_logged_out_successfully")})
    assert [(c.name, c.value) for c in set_cookies(r)] == [(n, "") for n in COOKIES]
    assert sha256_hex(second["refresh_token"]) not in refresh_hashes(fresh_db, row["id"])
    assert_error(refresh(server, cookie=second["refresh_token"]), 401, fresh_db, "err_invalid_token")


# --- sign-in ---

@pytest.fixture(scope="module")
def accounts(server, smtp, fresh_db):
    """Addresses of accounts in each state that sign-in distinguishes."""
    out = {"nobody": unique_email("nobody")}
    out["verified"] = signup(server, smtp).email
    out["unverified"] = unique_email("unverified")
    assert register(server, out["unverified"]).status_code == 201
    out["inactive"] = signup(server, smtp).email
    fresh_db.execute("UPDATE orvane_customers SET is_active = 0 WHERE email = %s", (out["inactive"],))
    out["google"] = unique_email("google")
    insert_google_account(fresh_db, out["google"])
    return out


@pytest.mark.parametrize("who, password, lang, status, error", [
    ("nobody", PASSWORD, "en", 401, "err_invalid_credentials"),
    ("verified", WRONG, "pl", 401, "err_invalid_credentials"),
    # Whether an account is unverified or switched off is told only to who knows its password.
    ("unverified", WRONG, "en", 401, "err_invalid_credentials"),
    ("unverified", PASSWORD, "pl", 400, "err_email_not_verified"),
    ("inactive", PASSWORD, "en", 400, "err_user_inactive"),
    ("inactive", WRONG, "pl", 401, "err_invalid_credentials"),
    ("google", PASSWORD, "en", 401, "err_invalid_credentials"),
])
def test_refused_sign_in_changes_nothing(server, fresh_db, accounts, who, password, lang, status,
                                         error):
    address = accounts[who]
    before = customer(fresh_db, address)
    tokens = fresh_db.scalar("SELECT COUNT(*) FROM orvane_refresh_tokens")
    r = login(server, address, password, lang=lang)
    assert_error(r, status, fresh_db, error, lang)
    assert set_cookies(r) == []
    assert customer(fresh_db, address) == before
    assert fresh_db.scalar("SELECT COUNT(*) FROM orvane_refresh_tokens") == tokens


def test_sign_in_records_the_time_and_issues_a_refresh_token(server, fresh_db, accounts):
    [row] = customer(fresh_db, accounts["verified"])
    held = refresh_hashes(fresh_db, row["id"])
    began = local_now()
    r = login(server, accounts["verified"])
    assert r.status_code == 200
    [after] = customer(fresh_db, accounts["verified"])
    assert began - timedelta(seconds=1) <= after["last_login_at"] <= local_now() + timedelta(seconds=1)
    assert refresh_hashes(fresh_db, row["id"]) == held + [sha256_hex(cookie_values(r)["refresh_token"])]


@pytest.mark.parametrize("endpoint, body, error", [
    ("login", {"email": "a@example.test"}, "err_email_password_required"),
    ("login", {"password": PASSWORD}, "err_email_password_required"),
    ("login", {"email": "", "password": ""}, "err_email_password_required"),
    ("login", {}, "err_email_password_required"),
    ("complete-registration", {}, "err_token_required"),
    ("complete-registration", {"token": ""}, "err_token_required"),
    ("forgot-password", {}, "err_email_required"),
    ("forgot-password", {"email": ""}, "err_email_required"),
    ("reset-password", {"token": "ab"}, "err_token_password_required"),
    ("reset-password", {"password": PASSWORD}, "err_token_password_required"),
])
def test_missing_fields(server, fresh_db, endpoint, body, error):
    assert_error(post(server, endpoint, body, lang="pl"), 400, fresh_db, error, "pl")


# --- sign-up ---

@pytest.fixture(scope="module")
def taken(server):
    address = unique_email("taken")
    assert register(server, address).status_code == 201
    return address


@pytest.mark.parametrize("fields, status, error", [
    ({"email": "TAKEN", "confirm": "Other12345x"}, 409, "err_email_exists"),
    ({"confirm": ""}, 400, "err_passwords_do_not_match"),
    ({"confirm": "Secret1234X"}, 400, "err_passwords_do_not_match"),
    ({"password": "Abcdefgh1"}, 400, "err_invalid_password"),           # nine characters
    ({"password": "Abcdefg1\u017c"}, 400, "err_invalid_password"),      # nine characters, ten bytes
    ({"password": "Abcdefghijk"}, 400, "err_invalid_password"),         # no digit
    ({"password": "abcdefgh123"}, 400, "err_invalid_password"),         # no upper case
    ({"password": "ABCDEFGH123"}, 400, "err_invalid_password"),         # no lower case
    ({"password": "Abcdef\n12345"}, 400, "err_invalid_password"),       # a line feed is no character
    ({"first": "", "email": ""}, 400, "err_first_last_name_required"),  # the names are tested first
    ({"last": ""}, 400, "err_first_last_name_required"),
    ({"email": ""}, 400, "err_email_password_required"),
    ({"password": "", "confirm": ""}, 400, "err_email_password_required"),
])
def test_refused_sign_up_stores_nothing(server, smtp, fresh_db, taken, fields, status, error):
    fields = dict(fields)
    address = taken if fields.get("email") == "TAKEN" else fields.get("email", unique_email("refused"))
    fields["email"] = address
    before = customer(fresh_db, address)
    mails = len(delivered(smtp))
    r = post(server, "register", register_body(**fields), lang="pl")
    assert_error(r, status, fresh_db, error, "pl")
    assert customer(fresh_db, address) == before
    assert len(delivered(smtp)) == mails


@pytest.mark.parametrize("password", [
    "Abcdefgh12",               # ten characters
    "Abcdefgh1\u017c",          # ten characters in eleven bytes
    "Aa1" + "x" * 69,           # 72 bytes, the most bcrypt takes
])
def test_sign_up_accepts_passwords_at_the_limits(server, fresh_db, password):
    address = unique_email("limit")
    assert register(server, address, password=password).status_code == 201
    assert len(customer(fresh_db, address)) == 1


def test_sign_up_with_a_password_over_bcrypts_limit_is_refused_as_weak(server, fresh_db):
    address = unique_email("long")
    r = register(server, address, password="Aa1" + "x" * 70)  # 73 bytes; bcrypt reads 72
    assert_error(r, 400, fresh_db, "err_invalid_password")
    assert customer(fresh_db, address) == []


@pytest.mark.parametrize("lang, stored, mail_iso", [
    ("", "en", "en"),
    ("pl", "pl", "pl"),
])
def test_sign_up_language_picks_the_mail(server, smtp, fresh_db, lang, stored, mail_iso):
    address = unique_email("lang")
    assert register(server, address, lang=lang).status_code == 201
    assert customer(fresh_db, address)[0]["lang"] == stored
    mail = only_mail_to(smtp, address)
    assert mail.subject == text(fresh_db, mail_iso, "email.email_verification_subject")
    token = mailed_token(mail, "verify-email")
    assert html.unescape(mail.hrefs()[0]) == f"{BASE_URL}/{lang or 'en'}/verify-email?token={token}"


# --- confirmation ---

def test_confirming_twice_fails_the_second_time(server, smtp, fresh_db):
    address = unique_email("twice")
    assert register(server, address).status_code == 201
    token = verification_token(smtp, address)
    assert post(server, "complete-registration", {"token": token}).status_code == 201
    assert_error(post(server, "complete-registration", {"token": token}), 400, fresh_db,
                 "err_invalid_verification_token")
    assert len(admin_notices_about(smtp, address)) == 1


@pytest.mark.parametrize("expires, token, status, error", [
    ("past", "mailed", 400, "err_verification_token_expired"),
    ("null", "mailed", 201, None),  # an account without an expiry is not tested for one
    ("kept", "unknown", 400, "err_invalid_verification_token"),
    ("kept", "digest", 400, "err_invalid_verification_token"),  # the stored digest is no token
])
def test_confirmation_checks_token_and_expiry(server, smtp, fresh_db, expires, token, status, error):
    address = unique_email("confirm")
    assert register(server, address).status_code == 201
    mailed = verification_token(smtp, address)
    if expires == "past":
        fresh_db.execute("UPDATE orvane_customers SET email_verification_expires = %s WHERE email = %s",
                         (local_now() - timedelta(seconds=5), address))
    elif expires == "null":
        fresh_db.execute("UPDATE orvane_customers SET email_verification_expires = NULL WHERE email = %s",
                         (address,))
    presented = {"mailed": mailed, "unknown": secrets.token_hex(32), "digest": sha256_hex(mailed)}[token]
    r = post(server, "complete-registration", {"token": presented})
    [row] = customer(fresh_db, address)
    if error is None:
        assert r.status_code == status
        assert row["email_verified"] == 1
        return
    assert_error(r, status, fresh_db, error)
    assert row["email_verified"] == 0
    assert row["email_verification_token"] == sha256_hex(mailed)
    assert set_cookies(r) == []


# --- password reset ---

RESET_SUBJECT_KEY = "email.email_password_reset_subject"


def reset_mails(smtp, database, address):
    subject = text(database, "en", RESET_SUBJECT_KEY)
    return [m for m in mails_to(smtp, address) if m.subject == subject]


def forgot(server, address, lang=None):
    return post(server, "forgot-password", {"email": address}, lang=lang)


@pytest.mark.parametrize("kind, mailed", [
    ("unknown", False),
    # The reset proves the address, so an unverified account may have one.
    ("unverified", True),
    ("inactive", False),
    ("google", False),
    ("valid", True),
])
def test_forgot_password_answers_alike_and_mails_only_a_valid_account(server, smtp, fresh_db, kind,
                                                                      mailed):
    address = unique_email(kind)
    if kind == "unverified":
        assert register(server, address).status_code == 201
    elif kind in ("inactive", "valid"):
        signup(server, smtp, address)
        if kind == "inactive":
            fresh_db.execute("UPDATE orvane_customers SET is_active = 0 WHERE email = %s", (address,))
    elif kind == "google":
        insert_google_account(fresh_db, address)

    r = forgot(server, address, lang="pl")
    assert (r.status_code, r.json()) == (200, {"message": text(fresh_db, "pl",
                                                               "auth.auth_if_account_exists")})
    found = reset_mails(smtp, fresh_db, address)
    rows = customer(fresh_db, address)
    if not mailed:
        assert found == []
        assert all(not row["password_reset_token"] for row in rows)
        return
    [mail] = found
    token = mailed_token(mail, "reset-password")
    assert html.unescape(mail.hrefs()[0]) == f"{BASE_URL}/en/reset-password?token={token}"
    assert mail.link_box() == escape(f"{BASE_URL}/en/reset-password?token={token}")
    [row] = rows
    assert row["password_reset_token"] == sha256_hex(token)
    now = local_now()
    assert abs((row["password_reset_expires"] - timedelta(hours=1) - now).total_seconds()) < 3
    assert abs((row["last_password_reset_request"] - now).total_seconds()) < 3


def test_reset_mails_are_spaced_an_hour_apart(server, smtp, fresh_db):
    account = signup(server, smtp)
    assert forgot(server, account.email).status_code == 200
    first = reset_token(smtp, account.email)
    [row] = customer(fresh_db, account.email)

    assert forgot(server, account.email).status_code == 200
    assert len(reset_mails(smtp, fresh_db, account.email)) == 1
    assert customer(fresh_db, account.email) == [row]

    for minutes, mails in ((59, 1), (61, 2)):
        fresh_db.execute("UPDATE orvane_customers SET last_password_reset_request = %s WHERE email = %s",
                         (local_now() - timedelta(minutes=minutes), account.email))
        assert forgot(server, account.email).status_code == 200
        assert len(reset_mails(smtp, fresh_db, account.email)) == mails, minutes

    second = reset_token(smtp, account.email)
    assert second != first
    assert_error(post(server, "reset-password", {"token": first, "password": NEW_PASSWORD}), 400,
                 fresh_db, "err_invalid_reset_token")
    assert post(server, "reset-password", {"token": second, "password": NEW_PASSWORD}).status_code == 200


def test_reset_sets_the_new_password_and_revokes_every_refresh_token(server, smtp, fresh_db):
    account = signup(server, smtp)
    held = [account.refresh_token]
    access = None
    for _ in range(2):
        access, token = signed_in(server, account)
        held.append(token)
    assert len(refresh_hashes(fresh_db, account.user_id)) == 3
    assert forgot(server, account.email).status_code == 200
    token = reset_token(smtp, account.email)

    r = post(server, "reset-password", {"token": token, "password": NEW_PASSWORD}, lang="pl")
    assert (r.status_code, r.json()) == (200, {"message": text(fresh_db, "pl",
                                                               "auth.auth_password_reset_successfully")})
    assert set_cookies(r) == []
    assert refresh_hashes(fresh_db, account.user_id) == []
    for old in held:
        assert_error(refresh(server, cookie=old), 401, fresh_db, "err_invalid_token")
    [row] = customer(fresh_db, account.email)
    assert row["password_reset_token"] in ("", None)
    assert row["password_reset_expires"] is None
    assert row["last_password_reset_request"] is not None

    assert_error(login(server, account.email, PASSWORD), 401, fresh_db, "err_invalid_credentials")
    assert login(server, account.email, NEW_PASSWORD).status_code == 200
    assert_error(post(server, "reset-password", {"token": token, "password": "Another9876z"}), 400,
                 fresh_db, "err_invalid_reset_token")
    # The reset ends every session: an access token issued before it is refused at once.
    assert me(server, token=access).status_code == 401


@pytest.mark.parametrize("expires, token, password, error", [
    ("past", "mailed", NEW_PASSWORD, "err_reset_token_expired"),
    ("null", "mailed", NEW_PASSWORD, "err_reset_token_expired"),
    ("kept", "mailed", "Short1a", "err_invalid_password"),
    ("kept", "mailed", "Aa1" + "x" * 70, "err_invalid_password"),  # 73 bytes; bcrypt reads 72
    ("kept", "unknown", NEW_PASSWORD, "err_invalid_reset_token"),
    ("past", "unknown", "Short1a", "err_invalid_reset_token"),  # the token is looked up first
])
def test_refused_reset_keeps_password_and_tokens(server, smtp, fresh_db, expires, token, password,
                                                 error):
    account = signup(server, smtp)
    assert forgot(server, account.email).status_code == 200
    mailed = reset_token(smtp, account.email)
    if expires != "kept":
        value = None if expires == "null" else local_now() - timedelta(seconds=5)
        fresh_db.execute("UPDATE orvane_customers SET password_reset_expires = %s WHERE email = %s",
                         (value, account.email))
    [before] = customer(fresh_db, account.email)
    presented = mailed if token == "mailed" else secrets.token_hex(32)
    r = post(server, "reset-password", {"token": presented, "password": password})
    assert_error(r, 500 if error == "err_internal_server_error" else 400, fresh_db, error)
    assert customer(fresh_db, account.email) == [before]
    assert refresh_hashes(fresh_db, account.user_id) == [sha256_hex(account.refresh_token)]


# --- logs ---

def test_logs_hold_no_passwords_or_tokens(server, smtp):
    """Runs last: by then the module has registered, confirmed, signed in and reset passwords."""
    secrets_seen = {PASSWORD, NEW_PASSWORD, WRONG, "Aa1" + "x" * 70, SECRET, SMTP_USER[1]}
    for message in delivered(smtp):
        secrets_seen.update(re.findall(r"token=([0-9a-f]{64})", message.data.decode()))
    assert len(secrets_seen) > 10
    logs = server.stdout() + server.stderr()
    assert [s for s in secrets_seen if s in logs] == []
