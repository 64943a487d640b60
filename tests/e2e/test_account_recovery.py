"""Getting an address back and asking again: an unverified registration whose link has expired
gives way to a new sign-up for its address; the owner of an address someone else registered can
reset the password (which proves the address) and the registrant's password stops working; the
verification link can be asked for again. And what a sign-up brings is checked before anything
is stored."""

import time

import pytest

from auth_helpers import (wait_for_mails, PASSWORD, customer, error_text, launch_auth_server, login, mails_to, post, register,
                          reset_token, unique_email, verification_token)

OWNER_PASSWORD = "Owner5678pass"


@pytest.fixture(scope="module")
def server(fresh_db, smtp, tmp_path_factory):
    s = launch_auth_server(tmp_path_factory.mktemp("account-recovery"), fresh_db, smtp)
    yield s
    assert s.stop() == 0


def expire_verification(database, email):
    database.execute("UPDATE orvane_customers SET email_verification_expires = NOW(3) - INTERVAL 1 MINUTE "
                     "WHERE email = %s", (email,))


# --- squatting ---

def test_an_address_with_a_pending_link_stays_taken(server, smtp):
    email = unique_email("pending")
    assert register(server, email).status_code == 201
    assert register(server, email, password=OWNER_PASSWORD).status_code == 409


def test_an_expired_unverified_registration_gives_way_to_a_new_sign_up(server, smtp, fresh_db):
    email = unique_email("squatted")
    assert register(server, email, first="Squatter").status_code == 201
    wait_for_mails(smtp, email, 1)
    squatter_token = verification_token(smtp, email)
    expire_verification(fresh_db, email)

    r = register(server, email, password=OWNER_PASSWORD, first="Owner", lang="pl")
    assert r.status_code == 201, r.text
    wait_for_mails(smtp, email, 2)
    rows = customer(fresh_db, email)
    assert len(rows) == 1 and (rows[0]["first_name"], rows[0]["lang"]) == ("Owner", "pl")
    # The squatter's link is dead, the owner's works, and only the owner's password signs in.
    assert post(server, "complete-registration", {"token": squatter_token}).status_code == 400
    assert post(server, "complete-registration", {"token": verification_token(smtp, email)}).status_code == 201
    assert login(server, email, PASSWORD).status_code == 401
    assert login(server, email, OWNER_PASSWORD).status_code == 200


def test_the_owner_takes_an_address_back_with_a_password_reset(server, smtp, fresh_db):
    email = unique_email("reclaimed")
    assert register(server, email, first="Squatter").status_code == 201
    wait_for_mails(smtp, email, 1)
    # The link has not expired, so sign-up is refused; the owner resets the password instead.
    assert post(server, "forgot-password", {"email": email}).status_code == 200
    mails = wait_for_mails(smtp, email, 2)
    assert "reset-password" in mails[-1].body
    r = post(server, "reset-password", {"token": reset_token(smtp, email), "password": OWNER_PASSWORD})
    assert r.status_code == 200, r.text
    row = customer(fresh_db, email)[0]
    assert (row["email_verified"], row["email_verification_token"]) == (1, "")
    assert login(server, email, PASSWORD).status_code == 401
    assert login(server, email, OWNER_PASSWORD).status_code == 200


# --- asking for the link again ---

def test_the_verification_link_can_be_asked_for_again(server, smtp, fresh_db):
    email = unique_email("resend")
    assert register(server, email).status_code == 201
    wait_for_mails(smtp, email, 1)
    first = verification_token(smtp, email)
    expire_verification(fresh_db, email)
    assert post(server, "complete-registration", {"token": first}).status_code == 400

    r = post(server, "resend-verification", {"email": email})
    assert r.status_code == 200, r.text
    wait_for_mails(smtp, email, 2)
    # Asked again at once: no second mail within the spacing, the same answer.
    assert post(server, "resend-verification", {"email": email}).json() == r.json()
    time.sleep(0.5)
    assert len(mails_to(smtp, email)) == 2
    assert post(server, "complete-registration", {"token": verification_token(smtp, email)}).status_code == 201


@pytest.mark.parametrize("kind", ["unknown", "verified"])
def test_asking_for_a_link_tells_nothing_about_the_address(server, smtp, fresh_db, kind):
    email = unique_email(kind)
    if kind == "verified":
        assert register(server, email).status_code == 201
        wait_for_mails(smtp, email, 1)
        assert post(server, "complete-registration", {"token": verification_token(smtp, email)}).status_code == 201
    before = len(mails_to(smtp, email))
    r = post(server, "resend-verification", {"email": email})
    assert (r.status_code, r.json()) == (200, {"message": resend_message(fresh_db)})
    time.sleep(0.3)
    assert len(mails_to(smtp, email)) == before


def resend_message(database):
    from auth_helpers import text
    return text(database, "en", "auth.auth_verification_resent")


# --- what a sign-up brings ---

LONG_NAME = "Ż" * 101
BAD_SIGN_UPS = [
    ("first name over 100 characters", {"first_name": LONG_NAME}, "err_invalid_body"),
    ("last name over 100 characters", {"last_name": LONG_NAME}, "err_invalid_body"),
    ("language over 10 characters", {"lang": "en-GB-oxendict"}, "err_invalid_body"),
    ("language not installed", {"lang": "de"}, "err_invalid_body"),
    ("language with a line break", {"lang": "en\r\nX-Injected: 1"}, "err_invalid_body"),
    ("not an address", {"email": "not-an-address"}, "err_invalid_body"),
    ("two at signs", {"email": "a@b@example.test"}, "err_invalid_body"),
    ("address with a blank", {"email": "a b@example.test"}, "err_invalid_body"),
    ("address with angle brackets", {"email": "<a@example.test>"}, "err_invalid_body"),
    ("domain without a dot", {"email": "someone@localhost"}, "err_invalid_body"),
    ("password over 72 bytes", {"password": "Aa1" + "x" * 70}, "err_invalid_password"),
    ("password of 72 bytes with multi-byte letters", {"password": "Aa1" + "ż" * 35}, "err_invalid_password"),
]


@pytest.mark.parametrize("fields, error", [(f, e) for _, f, e in BAD_SIGN_UPS], ids=[n for n, _, _ in BAD_SIGN_UPS])
def test_a_bad_sign_up_is_refused_before_anything_is_stored(server, smtp, fresh_db, fields, error):
    email = fields.get("email", unique_email("bad"))
    body = {"email": email, "password": PASSWORD, "first_name": "Anna", "last_name": "Nowak", "lang": "en",
            **fields}
    body.setdefault("confirm_password", body["password"])
    r = post(server, "register", body)
    assert (r.status_code, r.json()) == (400, {"error": error_text(fresh_db, "en", error)})
    assert customer(fresh_db, email) == []


@pytest.mark.parametrize("fields", [{"first_name": "Ż" * 100}, {"lang": "pl"}, {"lang": ""},
                                    {"password": "Aa1" + "x" * 69}, {"email": "o'brien+tag@sub.example.test"}],
                         ids=["100 characters", "installed language", "no language", "72 bytes", "plus and quote"])
def test_sign_ups_at_the_limits_are_accepted(server, smtp, fresh_db, fields):
    email = fields.get("email", unique_email("edge"))
    body = {"email": email, "password": PASSWORD, "first_name": "Anna", "last_name": "Nowak", "lang": "en",
            **fields}
    body["confirm_password"] = body["password"]
    r = post(server, "register", body)
    assert r.status_code == 201, r.text
    assert len(customer(fresh_db, email)) == 1
