"""The administrators' endpoints below /api/v1/restricted/admin/users against the real server and
MariaDB: who may call them (a table of callers × operations), what each change does to the
account and to its sessions, that an administrator can neither switch themselves off nor drop
their own role (also not two administrators at once against each other), the search and paging
of the account list, the mailed verification link, and the front end's entry page at the address
the administrator notice links to.

Accounts are made in SQL after the server started, so none is approved unless a test says so;
the administrator is an account whose role is set to 'admin' in SQL, except where
scripts/make-admin.sh, the way the first administrator is made, is under test."""

import dataclasses
import os
import subprocess
import threading
import uuid
import warnings

import pytest
import requests

from conftest import ROOT
from auth_helpers import (AUTH, BAD_TOKEN, ENTRY_PAGE, PASSWORD, TOKEN_REQUIRED, cookie_values,
                          error_text, launch_auth_server, mailed_token, mails_to, post,
                          sha256_hex)

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import crypt

ADMIN_USERS = "/api/v1/restricted/admin/users"
SEARCH = "/api/v1/restricted/product-description/search-product-descriptions"
SEARCH_PARAMS = {"productShopID": "1", "productLangID": "1"}
MAKE_ADMIN = ROOT / "scripts" / "make-admin.sh"
HASH = crypt.crypt(PASSWORD, crypt.mksalt(crypt.METHOD_BLOWFISH, rounds=1 << 4))


@dataclasses.dataclass
class Person:
    id: int
    email: str
    access: str = ""
    refresh: str = ""


# --- fixtures and helpers ---

@pytest.fixture(scope="module")
def server(fresh_db, smtp, tmp_path_factory):
    # The accounts here live at example.test, which the test servers otherwise approve as a whole.
    s = launch_auth_server(tmp_path_factory.mktemp("admin-users"), fresh_db, smtp,
                           AUTH_APPROVED_DOMAINS="approved-elsewhere.test")
    yield s
    assert s.stop() == 0


def add_person(database, tag="user", *, role="user", approved=False, verified=1, active=1,
               provider="local", first="Anna", last="Nowak", email=None, token=None):
    email = email or f"{tag}-{uuid.uuid4().hex[:10]}@example.test"
    database.execute(
        "INSERT INTO orvane_customers (email, password, first_name, last_name, role, provider, "
        "is_active, email_verified, email_verification_token, email_verification_expires) "
        "VALUES (%s, %s, %s, %s, %s, %s, %s, %s, %s, "
        "IF(%s IS NULL, NULL, NOW(3) + INTERVAL 1 DAY))",
        (email, HASH, first, last, role, provider, active, verified, token, token))
    person = Person(database.scalar("SELECT id FROM orvane_customers WHERE email = %s", (email,)),
                    email)
    if approved:
        database.execute("INSERT INTO orvane_account_access (customer_id, approved_at, updated_at) "
                         "VALUES (%s, NOW(3), NOW(3))", (person.id,))
    return person


def signed_in(server, person):
    r = post(server, "login", {"email": person.email, "password": PASSWORD})
    assert r.status_code == 200, r.text
    person.access = r.json()["access_token"]
    person.refresh = cookie_values(r)["refresh_token"]
    return person


def bearer(person):
    return {"Authorization": f"Bearer {person.access}"} if person and person.access else {}


def admin_call(server, caller, operation, user_id=None, body=None, params=None):
    query = dict(params or {})
    if user_id is not None:
        query["userID"] = str(user_id)
    method = "GET" if operation == "list" else "POST"
    return requests.request(method, server.url(f"{ADMIN_USERS}/{operation}"), params=query,
                            json=body, headers=bearer(caller), timeout=30)


def account(database, user_id):
    row = database.query(
        "SELECT c.role, c.is_active, c.email_verified, c.email_verification_token, "
        "a.approved_at IS NOT NULL AS approved, a.approved_by FROM orvane_customers c "
        "LEFT JOIN orvane_account_access a ON a.customer_id = c.id WHERE c.id = %s", (user_id,))
    assert len(row) == 1, row
    return row[0]


def refusal(response):
    return response.status_code, response.json()


@pytest.fixture(scope="module")
def admin(server, fresh_db):
    return signed_in(server, add_person(fresh_db, "admin", role="admin"))


@pytest.fixture(scope="module")
def callers(server, fresh_db, admin):
    return {
        "anonymous": None,
        "unapproved user": signed_in(server, add_person(fresh_db, "unapproved")),
        "approved user": signed_in(server, add_person(fresh_db, "approved", approved=True)),
        "administrator": admin,
    }


# --- who may call what ---

# operation -> (target columns, body, the change an administrator's call makes to the target)
OPERATIONS = {
    "list": (None, None, None),
    "approve": ({}, None, {"approved": 1}),
    "deactivate": ({}, None, {"is_active": 0}),
    "reactivate": ({"active": 0}, None, {"is_active": 1}),
    "set-role": ({}, {"role": "admin"}, {"role": "admin"}),
    "resend-verification": ({"verified": 0, "token": "0" * 64}, None, {"email_verified": 0}),
}
CALLERS = ["anonymous", "unapproved user", "approved user", "administrator"]


@pytest.mark.parametrize("operation", OPERATIONS)
@pytest.mark.parametrize("caller", CALLERS)
def test_only_administrators_reach_the_operations(server, fresh_db, callers, caller, operation):
    columns, body, change = OPERATIONS[operation]
    target = add_person(fresh_db, "target", **columns) if columns is not None else None
    before = account(fresh_db, target.id) if target else None
    r = admin_call(server, callers[caller], operation, target.id if target else None, body)
    expected = {
        "anonymous": (401, {"error": TOKEN_REQUIRED}),
        # The guard of every restricted route speaks first.
        "unapproved user": (403, {"error": error_text(fresh_db, "en", "err_account_not_approved")}),
        "approved user": (403, {"error": error_text(fresh_db, "en", "err_forbidden")}),
    }
    if caller in expected:
        assert refusal(r) == expected[caller]
        if target:
            assert account(fresh_db, target.id) == before
        return
    assert r.status_code == 200, r.text
    if target is None:
        assert {"items", "count"} <= r.json().keys()
        return
    assert r.json()["user"]["user_id"] == target.id
    after = account(fresh_db, target.id)
    assert {k: after[k] for k in change} == change
    if operation == "resend-verification":
        # A new link: the token stored before is replaced.
        assert after["email_verification_token"] != before["email_verification_token"]


@pytest.mark.parametrize("caller", CALLERS)
def test_an_unknown_path_below_the_group_answers_like_one_below_a_guard(server, fresh_db, callers, caller):
    r = requests.get(server.url(f"{ADMIN_USERS}/no-such-operation"), headers=bearer(callers[caller]),
                     timeout=30)
    refused = {
        "anonymous": (401, {"error": TOKEN_REQUIRED}),
        "unapproved user": (403, {"error": error_text(fresh_db, "en", "err_account_not_approved")}),
        "approved user": (403, {"error": error_text(fresh_db, "en", "err_forbidden")}),
    }
    if caller in refused:
        assert refusal(r) == refused[caller]
    else:
        assert (r.status_code, r.content) == (200, ENTRY_PAGE)


@pytest.mark.parametrize("operation, params, body, status, error", [
    ("approve", {"userID": "987654321"}, None, 404, "err_account_not_found"),
    ("deactivate", {"userID": "987654321"}, None, 404, "err_account_not_found"),
    ("set-role", {"userID": "987654321"}, {"role": "user"}, 404, "err_account_not_found"),
    ("approve", {}, None, 400, "err_bad_attribute"),
    ("reactivate", {"userID": "abc"}, None, 400, "err_bad_attribute"),
    ("deactivate", {"userID": "-3"}, None, 400, "err_bad_attribute"),
    ("set-role", {"userID": "{target}"}, {"role": "owner"}, 400, "err_bad_attribute"),
    ("set-role", {"userID": "{target}"}, {"role": "Admin"}, 400, "err_bad_attribute"),
    ("set-role", {"userID": "{target}"}, None, 400, "err_invalid_body"),
    ("list", {"limit": "0"}, None, 400, "err_bad_attribute"),
    ("list", {"limit": "101"}, None, 400, "err_bad_attribute"),
    ("list", {"offset": "-1"}, None, 400, "err_bad_attribute"),
])
def test_bad_requests_are_refused_and_change_nothing(server, fresh_db, admin, operation, params,
                                                     body, status, error):
    target = add_person(fresh_db, "untouched")
    before = account(fresh_db, target.id)
    query = {k: v.replace("{target}", str(target.id)) for k, v in params.items()}
    r = admin_call(server, admin, operation, body=body, params=query)
    assert refusal(r) == (status, {"error": error_text(fresh_db, "en", error)})
    assert account(fresh_db, target.id) == before


# --- approval ---

def test_approval_opens_the_product_routes_for_the_same_session(server, fresh_db, admin):
    user = signed_in(server, add_person(fresh_db, "waiting"))
    waiting = error_text(fresh_db, "en", "err_account_not_approved")
    r = requests.get(server.url(SEARCH), params=SEARCH_PARAMS, headers=bearer(user), timeout=30)
    assert refusal(r) == (403, {"error": waiting})

    r = admin_call(server, admin, "approve", user.id)
    assert r.status_code == 200, r.text
    shown = r.json()["user"]
    assert (shown["approved"], shown["approved_by"]) == (True, admin.id)
    assert shown["approved_at"]
    r = requests.get(server.url(SEARCH), params=SEARCH_PARAMS, headers=bearer(user), timeout=30)
    assert r.status_code == 200, r.text

    # Approving again keeps the first approval.
    again = admin_call(server, admin, "approve", user.id).json()["user"]
    assert again["approved_at"] == shown["approved_at"]


# --- deactivation and sessions ---

def test_deactivation_ends_every_session_at_once_and_reactivation_brings_none_back(
        server, fresh_db, admin):
    person = add_person(fresh_db, "leaver", approved=True)
    first = signed_in(server, dataclasses.replace(person))
    second = signed_in(server, dataclasses.replace(person))
    for session in (first, second):
        assert requests.get(server.url(SEARCH), params=SEARCH_PARAMS, headers=bearer(session),
                            timeout=30).status_code == 200

    r = admin_call(server, admin, "deactivate", person.id)
    assert r.status_code == 200, r.text
    assert r.json()["user"]["is_active"] is False
    assert fresh_db.scalar("SELECT COUNT(*) FROM orvane_refresh_tokens WHERE customer_id = %s",
                           (person.id,)) == 0

    def dead(session):
        me = requests.get(server.url(f"{AUTH}/me"), headers=bearer(session), timeout=30)
        search = requests.get(server.url(SEARCH), params=SEARCH_PARAMS, headers=bearer(session),
                              timeout=30)
        refreshed = post(server, "refresh", headers={"Cookie": f"refresh_token={session.refresh}"})
        return (me.status_code, me.json(), search.status_code, search.json(),
                refreshed.status_code) == (401, {"error": BAD_TOKEN}, 401, {"error": BAD_TOKEN}, 401)

    assert dead(first) and dead(second)
    r = post(server, "login", {"email": person.email, "password": PASSWORD})
    assert refusal(r) == (400, {"error": error_text(fresh_db, "en", "err_user_inactive")})

    r = admin_call(server, admin, "reactivate", person.id)
    assert r.status_code == 200, r.text
    assert r.json()["user"]["is_active"] is True
    assert dead(first) and dead(second)
    # A new sign-in works again.
    fresh = signed_in(server, dataclasses.replace(person))
    assert requests.get(server.url(SEARCH), params=SEARCH_PARAMS, headers=bearer(fresh),
                        timeout=30).status_code == 200


def test_repeating_a_deactivation_or_reactivation_is_harmless(server, fresh_db, admin):
    person = add_person(fresh_db, "twice", approved=True)
    for operation, active in [("deactivate", 0), ("deactivate", 0), ("reactivate", 1),
                              ("reactivate", 1)]:
        r = admin_call(server, admin, operation, person.id)
        assert r.status_code == 200, (operation, r.text)
        assert account(fresh_db, person.id)["is_active"] == active
    # Reactivating an active account ends none of its sessions.
    session = signed_in(server, dataclasses.replace(person))
    assert admin_call(server, admin, "reactivate", person.id).status_code == 200
    assert requests.get(server.url(f"{AUTH}/me"), headers=bearer(session),
                        timeout=30).status_code == 200


# --- roles and the last administrator ---

@pytest.mark.parametrize("operation, body", [
    ("deactivate", None),
    ("set-role", {"role": "user"}),
    ("set-role", {"role": "admin"}),
])
def test_an_administrator_cannot_switch_off_or_demote_themselves(server, fresh_db, operation, body):
    me = signed_in(server, add_person(fresh_db, "self-admin", role="admin"))
    r = admin_call(server, me, operation, me.id, body)
    assert refusal(r) == (409, {"error": error_text(fresh_db, "en", "err_own_account")})
    assert account(fresh_db, me.id)["role"] == "admin"
    assert account(fresh_db, me.id)["is_active"] == 1
    assert admin_call(server, me, "list").status_code == 200


def test_a_role_change_takes_effect_on_the_next_request(server, fresh_db, admin):
    other = signed_in(server, add_person(fresh_db, "second-admin", role="admin"))
    assert admin_call(server, other, "list").status_code == 200
    r = admin_call(server, admin, "set-role", other.id, {"role": "user"})
    assert r.status_code == 200, r.text
    assert r.json()["user"]["role"] == "user"
    # The token still names the old role; the guard reads the account. The former administrator
    # may still work on the shop.
    assert refusal(admin_call(server, other, "list")) == (
        403, {"error": error_text(fresh_db, "en", "err_forbidden")})
    assert requests.get(server.url(SEARCH), params=SEARCH_PARAMS, headers=bearer(other),
                        timeout=30).status_code == 200
    assert account(fresh_db, other.id)["approved_by"] == admin.id
    assert admin_call(server, admin, "set-role", other.id, {"role": "admin"}).status_code == 200
    assert admin_call(server, other, "list").status_code == 200


@pytest.mark.parametrize("operation, body", [("set-role", {"role": "user"}), ("deactivate", None)])
def test_two_administrators_acting_on_each_other_at_once_leave_one(server, fresh_db, operation,
                                                                   body):
    for _ in range(8):
        a = signed_in(server, add_person(fresh_db, "pair-a", role="admin"))
        b = signed_in(server, add_person(fresh_db, "pair-b", role="admin"))
        start = threading.Barrier(2)
        answers = {}

        def act(actor, target):
            start.wait(timeout=10)
            answers[actor.id] = admin_call(server, actor, operation, target.id, body).status_code

        threads = [threading.Thread(target=act, args=(a, b)), threading.Thread(target=act, args=(b, a))]
        for t in threads:
            t.start()
        for t in threads:
            t.join(timeout=60)
        assert len(answers) == 2
        # The later one finds its caller demoted (403) or switched off with its sessions (401),
        # or a deadlock between the two statements refuses it with the internal error.
        assert set(answers.values()) <= {200, 401, 403, 500}, answers
        assert list(answers.values()).count(200) <= 1, answers
        rows = [account(fresh_db, p.id) for p in (a, b)]
        assert any(r["role"] == "admin" and r["is_active"] == 1 for r in rows), rows


# --- the verification mail ---

def test_resend_mails_a_working_link_and_the_old_one_stops(server, fresh_db, smtp, admin):
    old = uuid.uuid4().hex + uuid.uuid4().hex
    person = add_person(fresh_db, "unconfirmed", verified=0, token=sha256_hex(old))
    fresh_db.execute("UPDATE orvane_customers SET lang = 'pl' WHERE id = %s", (person.id,))
    r = admin_call(server, admin, "resend-verification", person.id)
    assert r.status_code == 200, r.text
    mails = mails_to(smtp, person.email)
    assert len(mails) == 1
    new = mailed_token(mails[0], "verify-email")
    assert f"/pl/verify-email?token={new}" in mails[0].body
    assert post(server, "complete-registration", {"token": old}).status_code == 400
    r = post(server, "complete-registration", {"token": new})
    assert r.status_code == 201, r.text
    # Confirmed now: nothing more to send.
    r = admin_call(server, admin, "resend-verification", person.id)
    assert refusal(r) == (409, {"error": error_text(fresh_db, "en", "err_already_verified")})
    assert len(mails_to(smtp, person.email)) == 1


def test_resend_refuses_accounts_whose_address_is_confirmed(server, fresh_db, smtp, admin):
    for person in (add_person(fresh_db, "confirmed"),
                   add_person(fresh_db, "google", provider="google", verified=0)):
        r = admin_call(server, admin, "resend-verification", person.id)
        assert refusal(r) == (409, {"error": error_text(fresh_db, "en", "err_already_verified")})
        assert mails_to(smtp, person.email) == []


# --- the list ---

@pytest.fixture(scope="module")
def crowd(fresh_db, server):
    """25 accounts sharing a tag in their first names, newest last, and two whose addresses
    differ only where a LIKE wildcard could stand."""
    tag, other = uuid.uuid4().hex[:8], uuid.uuid4().hex[:8]
    people = [add_person(fresh_db, f"crowd{i:02d}", first=f"Ewa{tag}", last=f"Kowalska{i:02d}")
              for i in range(25)]
    underscore = add_person(fresh_db, email=f"a_b-{other}@example.test")
    add_person(fresh_db, email=f"axb-{other}@example.test")
    return tag, other, people, underscore


@pytest.mark.parametrize("query, limit, offset, wanted", [
    ("{tag}", 10, 0, range(24, 14, -1)),
    ("{tag}", 10, 20, range(4, -1, -1)),
    ("{tag}", 10, 30, []),
    ("{tag} kowalska07", None, None, [7]),   # across first and last name, any case
    ("CROWD13-", None, None, [13]),          # the address
    ("a_b-{other}", None, None, ["a_b"]),    # "_" matches only itself
    ("%b-{other}", None, None, []),          # and so does "%"
])
def test_search_and_paging(server, admin, crowd, query, limit, offset, wanted):
    tag, other, people, underscore = crowd
    params = {"query": query.replace("{tag}", tag).replace("{other}", other)}
    if limit is not None:
        params.update(limit=str(limit), offset=str(offset))
    r = admin_call(server, admin, "list", params=params)
    assert r.status_code == 200, r.text
    body = r.json()
    ids = [underscore.id if w == "a_b" else people[w].id for w in wanted]
    assert [u["user_id"] for u in body["items"]] == ids
    assert body["count"] == (25 if limit is not None else len(ids))


def test_list_shows_each_accounts_state(server, fresh_db, admin, crowd):
    person = add_person(fresh_db, "shown", verified=0, active=0, provider="local",
                        first="Zofia", last="Stan")
    signed = add_person(fresh_db, "signed", approved=True)
    signed_in(server, signed)
    by_id = {u["user_id"]: u for u in admin_call(server, admin, "list", params={"limit": "100"})
             .json()["items"]}
    shown = by_id[person.id]
    assert shown == {
        "user_id": person.id, "email": person.email, "first_name": "Zofia", "last_name": "Stan",
        "role": "user", "provider": "local", "lang": "en", "is_active": False,
        "email_verified": False, "approved": False, "approved_at": None, "approved_by": None,
        "last_login_at": None, "created_at": shown["created_at"]}
    assert shown["created_at"]
    assert by_id[signed.id]["approved"] is True and by_id[signed.id]["approved_by"] is None
    assert by_id[signed.id]["last_login_at"]
    # Administrators may always change the shop.
    [me] = admin_call(server, admin, "list", params={"query": admin.email}).json()["items"]
    assert (me["user_id"], me["role"], me["approved"], me["approved_at"]) == (
        admin.id, "admin", True, None)
    deleted = add_person(fresh_db, "gone")
    fresh_db.execute("UPDATE orvane_customers SET deleted_at = NOW(3) WHERE id = %s", (deleted.id,))
    r = admin_call(server, admin, "list", params={"query": deleted.email})
    assert r.json() == {"items": [], "count": 0}
    assert refusal(admin_call(server, admin, "approve", deleted.id))[0] == 404


# --- the page the administrator notice links to ---

@pytest.mark.parametrize("path", ["/admin/users", "/en/admin/users", "/pl/admin/users/",
                                  "/en/admin/users?q=ewa&page=2"])
def test_the_users_page_address_serves_the_front_end(server, path):
    r = requests.get(server.url(path), timeout=30)
    assert r.status_code == 200
    assert r.headers["Content-Type"].startswith("text/html")
    assert r.content == ENTRY_PAGE


# --- the first administrator ---

def make_admin(email, cwd, env=None, dotenv=None):
    if dotenv is not None:
        (cwd / ".env").write_text("".join(f"{k}={v}\n" for k, v in dotenv.items()))
    return subprocess.run(["bash", str(MAKE_ADMIN), email], cwd=cwd, capture_output=True,
                          text=True, timeout=60, env={"PATH": os.environ["PATH"], **(env or {})})


@pytest.mark.parametrize("where", ["environment", ".env", "environment over .env"])
def test_make_admin_gives_an_existing_account_the_role(server, fresh_db, tmp_path, where):
    person = signed_in(server, add_person(fresh_db, email=f"o'brien-{uuid.uuid4().hex[:8]}@example.test"))
    assert admin_call(server, person, "list").status_code == 403
    settings = fresh_db.env()
    wrong = {**settings, "DB_NAME": "no_such_database", "DB_PASSWORD": "wrong"}
    env, dotenv = {"environment": (settings, None), ".env": (None, settings),
                   "environment over .env": (settings, wrong)}[where]
    r = make_admin(person.email.upper(), tmp_path, env, dotenv)
    assert r.returncode == 0, r.stderr
    assert f"(account {person.id}) is an administrator" in r.stdout
    assert settings["DB_PASSWORD"] not in r.stdout + r.stderr
    assert account(fresh_db, person.id)["role"] == "admin"
    # The guard reads the role: the same session may now manage the accounts.
    assert admin_call(server, person, "list").status_code == 200


@pytest.mark.parametrize("email", ["nobody@example.test", "x' OR '1'='1", "' OR role <> 'admin' -- "])
def test_make_admin_changes_nothing_without_that_account(fresh_db, tmp_path, email):
    add_person(fresh_db, "bystander")
    admins = fresh_db.scalar("SELECT COUNT(*) FROM orvane_customers WHERE role = 'admin'")
    r = make_admin(email, tmp_path, fresh_db.env())
    assert r.returncode == 1
    assert "no account has the address" in r.stderr
    assert fresh_db.scalar("SELECT COUNT(*) FROM orvane_customers WHERE role = 'admin'") == admins


def test_make_admin_reports_a_refused_connection_without_the_password(fresh_db, tmp_path):
    password = "wrong-" + uuid.uuid4().hex
    r = make_admin("anyone@example.test", tmp_path, {**fresh_db.env(), "DB_PASSWORD": password})
    assert r.returncode == 1
    assert "the database could not be changed" in r.stderr
    assert password not in r.stdout + r.stderr
