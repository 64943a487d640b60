"""Who may change the shop, and when a session ends. New accounts sign in but wait for an
administrator's approval before the product routes let them in; a domain setting approves whole
companies. Signing out, signing out everywhere, a password reset and the reuse of a spent
refresh token end sessions at once: an access token issued before stops working, not only when
it expires."""

import time

import pytest
import requests

from auth_helpers import (wait_for_mails, BAD_TOKEN, cookie_values, customer, error_text, launch_auth_server, login, mails_to, me,
                          post, refresh, reset_token, signed_in, signup, unique_email)

APPROVED_DOMAIN = "approved-company.test"
PRODUCT = 990_001
GET = "/api/v1/restricted/product-description/get-product-description"
NEW_PASSWORD = "Changed9876y"


@pytest.fixture(scope="module")
def server(fresh_db, smtp, tmp_path_factory):
    s = launch_auth_server(tmp_path_factory.mktemp("account-access"), fresh_db, smtp,
                           AUTH_APPROVED_DOMAINS=f"other.test, {APPROVED_DOMAIN.upper()}")
    yield s
    assert s.stop() == 0


@pytest.fixture(scope="module")
def product(fresh_db):
    fresh_db.execute("INSERT INTO ps_product_lang (id_product, id_shop, id_lang, link_rewrite, name) "
                     "VALUES (%s, 1, 1, 'board', 'Board')", (PRODUCT,))
    return PRODUCT


def read_product(server, token):
    return requests.get(server.url(GET), headers={"Authorization": f"Bearer {token}"}, timeout=30,
                        params={"productID": str(PRODUCT), "productShopID": "1", "productLangID": "1"})


# --- approval ---

def plain(server, smtp, db):
    return signup(server, smtp)


def approved_by_an_administrator(server, smtp, db):
    account = signup(server, smtp)
    db.execute("INSERT INTO orvane_account_access (customer_id, approved_at, approved_by) VALUES (%s, NOW(3), 1)",
               (account.user_id,))
    return account


def administrator(server, smtp, db):
    account = signup(server, smtp)
    db.execute("UPDATE orvane_customers SET role = 'admin' WHERE id = %s", (account.user_id,))
    return account


def of_an_approved_domain(server, smtp, db):
    return signup(server, smtp, email=unique_email("staff").replace("example.test", APPROVED_DOMAIN))


def of_a_look_alike_domain(server, smtp, db):
    return signup(server, smtp, email=unique_email("staff").replace("example.test", "x" + APPROVED_DOMAIN))


APPROVAL = [
    (plain, False),
    (approved_by_an_administrator, True),
    (administrator, True),
    (of_an_approved_domain, True),
    (of_a_look_alike_domain, False),
]


@pytest.mark.parametrize("make, allowed", APPROVAL, ids=[m.__name__ for m, _ in APPROVAL])
def test_only_approved_accounts_reach_the_product_routes(server, smtp, fresh_db, product, make, allowed):
    account = make(server, smtp, fresh_db)
    r = read_product(server, account.access_token)
    if allowed:
        assert r.status_code == 200, r.text
    else:
        assert (r.status_code, r.json()) == (403, {"error": error_text(fresh_db, "en", "err_account_not_approved")})
    # Every account may read its own profile, approved or not.
    assert me(server, token=account.access_token).status_code == 200


def test_approval_takes_effect_on_the_next_request(server, smtp, fresh_db, product):
    account = signup(server, smtp)
    assert read_product(server, account.access_token).status_code == 403
    fresh_db.execute("INSERT INTO orvane_account_access (customer_id, approved_at) VALUES (%s, NOW(3))",
                     (account.user_id,))
    assert read_product(server, account.access_token).status_code == 200


def test_verified_accounts_existing_before_approval_keep_their_access(db, smtp, tmp_path_factory, product):
    """Accounts made before approval existed are approved once, when the server first creates its
    table; accounts made afterwards are not."""
    database = db.fresh_database("approval_upgrade")
    try:
        database.execute("DROP TABLE IF EXISTS orvane_account_access")
        database.execute(
            "INSERT INTO orvane_customers (email, password, first_name, last_name, is_active, email_verified) "
            "VALUES ('old-staff@example.test', '', 'Old', 'Staff', 1, 1), "
            "('old-unverified@example.test', '', 'Old', 'Unverified', 1, 0)")
        s = launch_auth_server(tmp_path_factory.mktemp("approval-upgrade"), database, smtp)
        try:
            rows = database.query(
                "SELECT c.email, a.approved_at IS NOT NULL AS approved FROM orvane_customers c "
                "LEFT JOIN orvane_account_access a ON a.customer_id = c.id ORDER BY c.email")
            assert [(r["email"], r["approved"]) for r in rows] == [
                ("old-staff@example.test", 1), ("old-unverified@example.test", 0)]
        finally:
            assert s.stop() == 0
    finally:
        database.drop()


# --- ending sessions ---

def sign_out_with_cookies(server, smtp, account):
    r = post(server, "logout", headers={"Cookie": f"access_token={account.access_token}; "
                                                  f"refresh_token={account.refresh_token}"})
    assert r.status_code == 200, r.text


def sign_out_with_bearer_and_body(server, smtp, account):
    r = post(server, "logout", {"refresh_token": account.refresh_token},
             headers={"Authorization": f"Bearer {account.access_token}"})
    assert r.status_code == 200, r.text


def sign_out_everywhere(server, smtp, account):
    r = post(server, "logout-everywhere", headers={"Authorization": f"Bearer {account.access_token}"})
    assert r.status_code == 200, r.text
    assert cookie_values(r)["access_token"] == ""


def password_reset(server, smtp, account):
    before = len(mails_to(smtp, account.email))
    assert post(server, "forgot-password", {"email": account.email}).status_code == 200
    wait_for_mails(smtp, account.email, before + 1)
    r = post(server, "reset-password", {"token": reset_token(smtp, account.email), "password": NEW_PASSWORD})
    assert r.status_code == 200, r.text
    account.password = NEW_PASSWORD


def reuse_of_a_rotated_refresh_token(server, smtp, account):
    r = refresh(server, cookie=account.refresh_token)
    assert r.status_code == 200, r.text
    successor = cookie_values(r)["refresh_token"]
    # Right after the exchange a second presentation is a second tab, not a thief.
    assert refresh(server, cookie=account.refresh_token).status_code == 401
    time.sleep(2.2)
    # Later the rotated token comes back as a thief's copy would: its whole chain ends, also
    # the successor that the exchange handed out.
    assert refresh(server, cookie=account.refresh_token).status_code == 401
    assert refresh(server, cookie=successor).status_code == 401


ENDINGS = [sign_out_with_cookies, sign_out_with_bearer_and_body, sign_out_everywhere, password_reset,
           reuse_of_a_rotated_refresh_token]


@pytest.mark.parametrize("end", ENDINGS, ids=[e.__name__ for e in ENDINGS])
def test_an_ended_session_stops_working_at_once(server, smtp, fresh_db, end):
    account = signup(server, smtp)
    access, refresh_token = account.access_token, account.refresh_token
    assert me(server, token=access).status_code == 200
    end(server, smtp, account)
    if end is not reuse_of_a_rotated_refresh_token:
        assert (me(server, token=access).status_code, me(server, token=access).json()) == (401, {"error": BAD_TOKEN})
        assert me(server, cookie=access).status_code == 401
    assert refresh(server, cookie=refresh_token).status_code == 401
    # A sign-in made right after works at once, in the same second as the end.
    new_access, new_refresh = signed_in(server, account)
    assert me(server, token=new_access).status_code == 200
    assert refresh(server, cookie=new_refresh).status_code == 200


def test_sign_out_everywhere_ends_the_sessions_of_other_devices(server, smtp):
    account = signup(server, smtp)
    laptop = signed_in(server, account)
    phone = signed_in(server, account)
    r = post(server, "logout-everywhere", headers={"Cookie": f"access_token={laptop[0]}"})
    assert r.status_code == 200, r.text
    for access, refresh_token in (laptop, phone, (account.access_token, account.refresh_token)):
        assert me(server, token=access).status_code == 401
        assert refresh(server, cookie=refresh_token).status_code == 401
    assert post(server, "logout-everywhere").status_code == 401


def test_sign_out_does_not_end_the_accounts_other_sessions(server, smtp):
    account = signup(server, smtp)
    # Tokens issued in one second for one account are the same text; the other device's differs.
    time.sleep(1.1)
    other = signed_in(server, account)
    sign_out_with_cookies(server, smtp, account)
    assert me(server, token=other[0]).status_code == 200
    assert refresh(server, cookie=other[1]).status_code == 200


def test_a_made_up_token_at_sign_out_is_not_recorded(server, fresh_db):
    forged = "eyJhbGciOiJIUzI1NiJ9.eyJ1c2VyX2lkIjoxfQ.c2lnbmF0dXJl"
    before = fresh_db.scalar("SELECT COUNT(*) FROM orvane_revoked_access_tokens")
    assert post(server, "logout", headers={"Authorization": f"Bearer {forged}"}).status_code == 200
    assert fresh_db.scalar("SELECT COUNT(*) FROM orvane_revoked_access_tokens") == before


def test_the_accounts_table_keeps_the_shops_columns(server, smtp, fresh_db, fresh_database):
    """What the server keeps about access lives in tables of its own: after sign-up, approval and
    a sign-out, the accounts table has exactly the columns of one the server never touched."""
    account = signup(server, smtp)
    fresh_db.execute("INSERT INTO orvane_account_access (customer_id, approved_at) VALUES (%s, NOW(3))",
                     (account.user_id,))
    sign_out_with_cookies(server, smtp, account)
    untouched = fresh_database("untouched", translations=False)

    def columns(database):
        return database.query(
            "SELECT column_name, column_type, is_nullable, column_default FROM information_schema.columns "
            "WHERE table_schema = %s AND table_name = 'orvane_customers' ORDER BY ordinal_position",
            (database.name,))

    assert columns(fresh_db) == columns(untouched) != []


def test_a_deactivated_account_that_verifies_its_address_stays_deactivated(server, smtp, fresh_db):
    email = unique_email("switched-off")
    r = post(server, "register", {"email": email, "password": "Secret1234x", "confirm_password": "Secret1234x",
                                  "first_name": "A", "last_name": "B", "lang": "en"})
    assert r.status_code == 201, r.text
    wait_for_mails(smtp, email, 1)
    fresh_db.execute("UPDATE orvane_customers SET is_active = 0 WHERE email = %s", (email,))
    from auth_helpers import verification_token
    r = post(server, "complete-registration", {"token": verification_token(smtp, email)})
    assert r.status_code == 400, r.text
    assert customer(fresh_db, email)[0]["is_active"] == 0
    assert login(server, email, "Secret1234x").status_code == 400


# --- a database outage is not the end of a session ---

def test_while_the_database_is_down_sessions_are_kept_and_told_to_try_again(private_mariadb, smtp, tmp_path_factory):
    database = private_mariadb.fresh_database("outage")
    s = launch_auth_server(tmp_path_factory.mktemp("outage"), database, smtp)
    try:
        account = signup(s, smtp)
        private_mariadb.kill()
        # Without the database no language is chosen, so the text is its key.
        unavailable = {"error": "error.err_internal_server_error"}
        r = me(s, token=account.access_token)
        assert (r.status_code, r.json()) == (503, unavailable)
        r = refresh(s, cookie=account.refresh_token)
        assert (r.status_code, r.json()) == (503, unavailable)
        assert "Set-Cookie" not in r.headers
        private_mariadb.start()
        deadline = time.monotonic() + 30
        while me(s, token=account.access_token).status_code != 200:
            assert time.monotonic() < deadline, "the server did not recover"
            time.sleep(0.2)
        assert refresh(s, cookie=account.refresh_token).status_code == 200
    finally:
        assert s.stop() == 0
