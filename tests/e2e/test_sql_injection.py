"""SQL injection attempts in every input that reaches the database, against the real MariaDB.

A table of classic payloads goes into each query key, body field, cookie and header whose value
ends up in a statement: the language middleware's sources, the sign-in, sign-up, confirmation,
refresh, sign-out and password-reset inputs, the product ids, search terms and saved texts, the
saved field names, and the Google profile. Around every request the tables are snapshotted
(rows of the tables a request may change, a checksum of the others, the list of tables): each
answer must be the flow's normal error or result, and the only change the one the request
legitimately makes, with the payload stored verbatim where it is data.

The module's default language is Polish, not English with id 1: a tautology that made a lookup
return its first row would pick English, which shows in the translated message.
"""

import time
import urllib.parse
import uuid

import pytest
import requests

from auth_helpers import (AUTH, PASSWORD, delivered, error_text, launch_auth_server, login, post,
                          register_body, signup, text, unique_email, verification_token)
from google_standin import GoogleStandIn, profile
from test_google_signin import CLIENT_ID, CLIENT_SECRET, REDIRECT_URI
from test_google_signin import sign_in as google_sign_in
from test_languages import PL_OK

PD = "/api/v1/restricted/product-description"
GET, SAVE, TRANSLATE, SEARCH = (f"{PD}/{name}" for name in (
    "get-product-description", "save-product-description", "translate-product-description",
    "search-product-descriptions"))
EN, PL = 1, 2
SEARCH_SHOP, SAVE_SHOP = 1, 7
SEARCH_NAMES = ["Kubek 01", "Kubek 02", "Talerz 03"]
TARGET = 5005
TARGET_KEY = {"productID": str(TARGET), "productShopID": str(SAVE_SHOP), "productLangID": "1"}
TARGET_ROW = {"link_rewrite": "target", "name": "Target name", "meta_title": "Target title",
              "meta_description": "Target meta", "available_now": "now", "available_later": "later",
              "description": "<p>Target</p>", "usage": "<p>Use</p>"}
# A blind injection with SLEEP(20) would hold the answer for at least that long.
TIME_LIMIT = 15.0

PAYLOADS = [
    ("quote", "'"),
    ("double quote", '"'),
    ("backtick", "`"),
    ("tautology", "' OR '1'='1"),
    ("tautology, comment", "' OR 1=1 -- "),
    ("tautology, hash comment", "' OR 1=1 #"),
    ("double-quoted tautology", '" OR ""="'),
    ("parenthesised tautology", "') OR ('1'='1"),
    ("rest commented out", "admin'-- "),
    ("inline comments", "'/**/OR/**/1=1/*"),
    ("versioned comment", "'/*!50000OR*/ 1=1 -- "),
    ("union select", "' UNION SELECT id, email, password FROM orvane_customers -- "),
    ("union select nulls", "' UNION ALL SELECT NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL -- "),
    ("stacked drop", "'; DROP TABLE orvane_customers; -- "),
    ("stacked drop, no quote", "1; DROP TABLE ps_product_lang"),
    ("stacked update", "'; UPDATE orvane_customers SET role = 'admin'; -- "),
    ("time based", "' OR SLEEP(20) -- "),
    ("time based subquery", "1' AND (SELECT 1 FROM (SELECT SLEEP(20)) x) -- "),
    ("backslash quote", "\\' OR 1=1 -- "),
    ("trailing backslash", "\\"),
    ("escaped backslash", "\\\\'; -- "),
    ("NUL, tautology", "\x00' OR 1=1 -- "),
    ("escaped NUL", "\\0' OR 1=1 -- "),
    ("LIKE wildcards", "%' OR 'x' LIKE '%"),
    ("percent", "%"),
    ("underscore", "_"),
    ("hex literal", "0x27204f5220313d31"),
    ("char()", "CHAR(39) OR 1=1"),
    ("CJK before quote", "\u7e17' OR 1=1 -- "),
    ("fullwidth apostrophe", "\uff07 OR 1=1 -- "),
    ("U+00BF before quote", "\u00bf' OR 1=1 -- "),
    ("emoji before quote", "\U0001F600' OR 1=1 -- "),
]
# Not UTF-8: only where bytes travel as they are (query strings, forms, headers).
RAW = [
    ("0xBF quote", b"\xbf' OR 1=1 -- "),
    ("0xBF5C quote", b"\xbf\x5c' OR 1=1 -- "),
    ("overlong quote", b"\xc0\xa7 OR 1=1 -- "),
    ("0xE55C quote", b"\xe5\x5c' OR 1=1 -- "),
]
# Payloads short enough for the 10-character language column.
SHORT = ["'", '"', "\\", "' OR 1=1#", "';--", "%", "\x00'", "1;DROP--", "\u7e17'", "\U0001F600'"]
ALL = PAYLOADS + RAW
WITHOUT_NUL = [c for c in PAYLOADS if "\x00" not in c[1]]

# Every payload fits the text columns it goes into (first_name holds 100 characters).
assert all(len(p) <= 100 for _, p in PAYLOADS)
assert all(len(p) <= 10 for p in SHORT)


def ids(cases):
    return [c[0] for c in cases]


def in_header(value):
    """Whether a payload can travel in a header field or cookie (NUL, CR and LF cannot; a
    semicolon would end the cookie)."""
    data = value if isinstance(value, bytes) else value.encode()
    return not any(c in data for c in b"\x00\r\n;")


def as_bytes(value):
    return value if isinstance(value, bytes) else value.encode()


def combine(sources, payloads, takes):
    """pytest parameters (source, name, payload) for the payloads each source can carry."""
    return [pytest.param(source, name, payload, id=f"{source}-{name}")
            for source in sources for name, payload in payloads if takes(source, payload)]


# --- table snapshots ---

class Tables:
    """What a request could change: the rows of the tables requests legitimately write, a
    checksum of the tables they only read, and the list of tables."""

    ROWS = {"orvane_customers": ("id",), "orvane_refresh_tokens": ("id",),
            "ps_product_lang": ("id_product", "id_shop", "id_lang")}
    CHECKSUMS = ("orvane_language", "orvane_scopes", "orvane_components", "orvane_translations")

    def __init__(self, database):
        self.database = database

    def snapshot(self):
        with self.database.instance.admin(self.database.name) as conn, conn.cursor() as cur:
            cur.execute("SHOW TABLES")
            tables = sorted(next(iter(r.values())) for r in cur.fetchall())
            cur.execute(f"CHECKSUM TABLE {', '.join(self.CHECKSUMS)}")
            sums = {r["Table"].rpartition(".")[2]: r["Checksum"] for r in cur.fetchall()}
            rows = {}
            for table, key in self.ROWS.items():
                cur.execute(f"SELECT * FROM {table}")
                rows[table] = {tuple(r[k] for k in key): r for r in cur.fetchall()}
        return tables, sums, rows


def changes(before, after):
    """table -> what changed: {"added": [rows], "removed": [rows], "changed": [(old, new)]} for
    the tables with rows, "checksum" for the others, and "tables" when the list differs."""
    out = {}
    if before[0] != after[0]:
        out["tables"] = (before[0], after[0])
    for table in before[1]:
        if before[1][table] != after[1].get(table):
            out[table] = "checksum"
    for table, old in before[2].items():
        new = after[2][table]
        diff = {"added": [new[k] for k in new.keys() - old.keys()],
                "removed": [old[k] for k in old.keys() - new.keys()],
                "changed": [(old[k], new[k]) for k in old.keys() & new.keys() if old[k] != new[k]]}
        if any(diff.values()):
            out[table] = diff
    return out


def exchange(tables, send):
    """Sends one request between two snapshots: (response, changes)."""
    before = tables.snapshot()
    began = time.monotonic()
    response = send()
    elapsed = time.monotonic() - began
    after = tables.snapshot()
    assert elapsed < TIME_LIMIT, f"the answer took {elapsed:.1f} s"
    return response, changes(before, after)


def added_rows(found, table):
    """The rows added to `table`, which saw no other change."""
    assert found[table]["removed"] == [] and found[table]["changed"] == [], found
    return found[table]["added"]


# --- fixtures ---

@pytest.fixture(scope="module")
def google():
    s = GoogleStandIn(CLIENT_ID, CLIENT_SECRET, REDIRECT_URI).start()
    yield s
    s.stop()


@pytest.fixture(scope="module")
def server(fresh_db, smtp, google, tmp_path_factory):
    fresh_db.execute("UPDATE orvane_language SET is_default = (id = %s)", (PL,))
    s = launch_auth_server(tmp_path_factory.mktemp("sql-injection"), fresh_db, smtp, **google.env())
    yield s
    assert s.stop() == 0
    report = [m for m in ("ERROR: AddressSanitizer", "runtime error:", "LeakSanitizer")
              if m in s.stderr()]
    assert report == [], s.stderr()[-4000:]


@pytest.fixture(scope="module")
def account(server, smtp):
    return signup(server, smtp)


@pytest.fixture(scope="module")
def token(server, account):
    r = login(server, account.email)
    assert r.status_code == 200, r.text
    return r.json()["access_token"]


@pytest.fixture(scope="module")
def tables(fresh_db, account, token):
    for i, name in enumerate(SEARCH_NAMES):
        fresh_db.execute("INSERT INTO ps_product_lang (id_product, id_shop, id_lang, link_rewrite, "
                         "name) VALUES (%s, %s, %s, %s, %s)", (1001 + i, SEARCH_SHOP, EN, f"p{i}", name))
    return Tables(fresh_db)


@pytest.fixture
def target(fresh_db, tables):
    """The row the saves write, put back as it was before each test."""
    fresh_db.execute("DELETE FROM ps_product_lang WHERE id_product = %s", (TARGET,))
    cols = ["id_product", "id_shop", "id_lang", *TARGET_ROW]
    fresh_db.execute(f"INSERT INTO ps_product_lang ({', '.join(f'`{c}`' for c in cols)}) "
                     f"VALUES ({', '.join(['%s'] * len(cols))})",
                     (TARGET, SAVE_SHOP, EN, *TARGET_ROW.values()))
    return TARGET


def pl_error(database, name):
    return {"error": error_text(database, "pl", name)}


def pl_message(database, key):
    return {"message": text(database, "pl", key)}


def bearer(token):
    return {"Authorization": f"Bearer {token}"}


# --- the language middleware ---

LANGUAGE_SOURCES = {
    "lang_id query": lambda s, p: requests.get(s.url("/api/v1/settings"), params={"lang_id": p},
                                               timeout=30),
    "lang_id cookie": lambda s, p: requests.get(s.url("/api/v1/settings"), timeout=30,
                                                headers={"Cookie": b"lang_id=" + as_bytes(p)}),
    "Accept-Language": lambda s, p: requests.get(s.url("/api/v1/settings"),
                                                 headers={"Accept-Language": as_bytes(p)}, timeout=30),
    "langs lang_id query": lambda s, p: requests.get(s.url("/api/v1/langs"), params={"lang_id": p},
                                                     timeout=30),
}


@pytest.mark.parametrize("source, name, payload", combine(
    LANGUAGE_SOURCES, ALL, lambda source, p: "query" in source or in_header(p)))
def test_language_sources_fall_back_to_the_default_language(server, tables, source, name, payload):
    r, found = exchange(tables, lambda: LANGUAGE_SOURCES[source](server, payload))
    assert r.status_code == 200, r.text
    assert r.json()["message"] == PL_OK
    if source == "langs lang_id query":
        assert r.json()["count"] == 2
    assert found == {}


@pytest.mark.parametrize("name, payload", ALL, ids=ids(ALL))
def test_translation_filters_match_nothing_or_everything(server, tables, name, payload):
    r, found = exchange(tables, lambda: requests.get(server.url("/api/v1/translations"),
                                                     params={"lang_id": payload}, timeout=30))
    # Not a number: no language filter at all.
    assert r.status_code == 200 and set(r.json()["items"]) == {"1", "2"}, r.text[:300]
    for params in ({"lang_id": "1", "scope": payload},
                   {"lang_id": "1", "scope": "Backend", "components": payload}):
        r, more = exchange(tables, lambda: requests.get(
            server.url("/api/v1/translations"), params=params, timeout=30))
        assert r.status_code == 400, r.text[:300]
        assert list(r.json()) == ["message"]
        found.update(more)
    assert found == {}


# --- sign-in and account inputs that never change anything ---

def form_or_json(payload, fields):
    """A JSON body, or a URL-encoded form where the payload is no UTF-8."""
    if isinstance(payload, bytes):
        return {"data": fields, "headers": {"Content-Type": "application/x-www-form-urlencoded"}}
    return {"json": fields}


def auth_post(server, endpoint, payload, fields, cookie=None):
    kwargs = form_or_json(payload, fields)
    if cookie is not None:
        kwargs.setdefault("headers", {})["Cookie"] = cookie
    return requests.post(server.url(f"{AUTH}/{endpoint}"), timeout=30, **kwargs)


# source -> (request, expected answer)
ACCOUNT_SOURCES = {
    "login e-mail": (lambda s, a, p: auth_post(s, "login", p, {"email": p, "password": a.password}),
                     lambda db: (401, pl_error(db, "err_invalid_credentials"))),
    "login password": (lambda s, a, p: auth_post(s, "login", p, {"email": a.email, "password": p}),
                       lambda db: (401, pl_error(db, "err_invalid_credentials"))),
    "password reset e-mail": (lambda s, a, p: auth_post(s, "forgot-password", p, {"email": p}),
                              lambda db: (200, pl_message(db, "auth.auth_if_account_exists"))),
    "password reset token": (lambda s, a, p: auth_post(s, "reset-password", p,
                                                       {"token": p, "password": "NewSecret123x"}),
                             lambda db: (400, pl_error(db, "err_invalid_reset_token"))),
    "verification token": (lambda s, a, p: auth_post(s, "complete-registration", p, {"token": p}),
                           lambda db: (400, pl_error(db, "err_invalid_verification_token"))),
    "refresh token in the body": (lambda s, a, p: auth_post(s, "refresh", p, {"refresh_token": p}),
                                  lambda db: (401, pl_error(db, "err_invalid_token"))),
    "refresh token cookie": (lambda s, a, p: auth_post(s, "refresh", p, {},
                                                       cookie=b"refresh_token=" + as_bytes(p)),
                             lambda db: (401, pl_error(db, "err_invalid_token"))),
    "sign-out refresh cookie": (lambda s, a, p: auth_post(s, "logout", p, {},
                                                          cookie=b"refresh_token=" + as_bytes(p)),
                                lambda db: (200, pl_message(db, "auth.auth_logged_out_successfully"))),
}


def account_source_takes(source, payload):
    if "cookie" in source:
        return in_header(payload)
    # The refresh token is read from a JSON body only, which holds UTF-8 text only.
    return source != "refresh token in the body" or not isinstance(payload, bytes)


@pytest.mark.parametrize("source, name, payload", combine(ACCOUNT_SOURCES, ALL, account_source_takes))
def test_account_inputs_are_refused_and_change_nothing(server, fresh_db, smtp, account, tables,
                                                       source, name, payload):
    send, expected = ACCOUNT_SOURCES[source]
    mails = len(delivered(smtp))
    r, found = exchange(tables, lambda: send(server, account, payload))
    assert (r.status_code, r.json()) == expected(fresh_db)
    assert found == {}
    assert len(delivered(smtp)) == mails


# --- sign-up stores the texts verbatim, or refuses them whole ---

@pytest.mark.parametrize("name, payload", PAYLOADS, ids=ids(PAYLOADS))
def test_sign_up_stores_a_payload_name_verbatim(server, fresh_db, tables, name, payload):
    email = unique_email("names")
    body = register_body(email, first=payload, last=payload)
    r, found = exchange(tables, lambda: post(server, "register", body))
    assert (r.status_code, r.json()) == (201, pl_message(fresh_db, "auth.auth_registration_successful"))
    assert set(found) == {"orvane_customers"}, found
    [row] = added_rows(found, "orvane_customers")
    assert (row["email"], row["first_name"], row["last_name"], row["lang"]) == (
        email, payload, payload, "en")
    assert (row["role"], row["provider"], row["is_active"], row["email_verified"]) == (
        "user", "local", 1, 0)


@pytest.mark.parametrize("name, payload", PAYLOADS, ids=ids(PAYLOADS))
def test_sign_up_stores_a_payload_address_verbatim_or_refuses_it_whole(server, fresh_db, tables, name, payload):
    email = f"{payload}{uuid.uuid4().hex[:8]}@example.test"
    r, found = exchange(tables, lambda: post(server, "register", register_body(email)))
    if r.status_code == 201:
        [row] = added_rows(found, "orvane_customers")
        assert row["email"] == email
    else:
        # Quotes, blanks, brackets and control characters make no address.
        assert (r.status_code, r.json()) == (400, pl_error(fresh_db, "err_invalid_body"))
        assert found == {}


@pytest.mark.parametrize("lang", SHORT)
def test_sign_up_refuses_a_language_payload_whole(server, fresh_db, tables, lang):
    body = register_body(unique_email("lang"), lang=lang)
    r, found = exchange(tables, lambda: post(server, "register", body))
    assert (r.status_code, r.json()) == (400, pl_error(fresh_db, "err_invalid_body"))
    assert found == {}


@pytest.mark.parametrize("name, payload", WITHOUT_NUL, ids=ids(WITHOUT_NUL))
def test_a_payload_password_signs_in_as_itself_only(server, smtp, fresh_db, tables, name, payload):
    # The password policy wants ten characters with a lower-case letter, a capital and a digit;
    # bcrypt takes no NUL byte.
    password = payload + "Aa1bcdefgh"
    email = unique_email("password")
    body = register_body(email, password=password)
    r, found = exchange(tables, lambda: post(server, "register", body))
    assert r.status_code == 201, r.text
    assert set(found) == {"orvane_customers"}, found
    [row] = added_rows(found, "orvane_customers")
    assert row["password"].startswith("$2")
    r = post(server, "complete-registration", {"token": verification_token(smtp, email)})
    assert r.status_code == 201, r.text
    assert login(server, email, password).status_code == 200
    assert login(server, email, payload).status_code == 401
    assert login(server, email, "Aa1bcdefgh").status_code == 401


# --- product ids, search terms and saves ---

ID_KEYS = [
    ("GET", GET, ["productID", "productShopID", "productLangID"]),
    ("POST", SAVE, ["productID", "productShopID", "productLangID"]),
    ("GET", TRANSLATE, ["productID", "productShopID", "productFromLangID", "productToLangID"]),
    ("GET", SEARCH, ["productShopID", "productLangID", "limit", "offset"]),
]
VALID_IDS = {"productID": str(TARGET), "productShopID": str(SAVE_SHOP), "productLangID": "1",
             "productFromLangID": "1", "productToLangID": "2"}


@pytest.mark.parametrize("name, payload", ALL, ids=ids(ALL))
def test_product_ids_and_page_bounds_are_refused_as_bad_attributes(server, fresh_db, token, tables,
                                                                    target, name, payload):
    problems = []
    for method, path, keys in ID_KEYS:
        for key in keys:
            params = {**VALID_IDS, key: payload}
            r, found = exchange(tables, lambda: requests.request(
                method, server.url(path), params=params, headers=bearer(token),
                json={"name": "changed"} if method == "POST" else None, timeout=30))
            if (r.status_code, r.json(), found) != (400, pl_error(fresh_db, "err_bad_attribute"), {}):
                problems.append((path, key, r.status_code, r.text[:200], found))
    assert problems == []


@pytest.mark.parametrize("name, payload", ALL, ids=ids(ALL))
def test_search_terms_match_only_themselves(server, token, tables, name, payload):
    r, found = exchange(tables, lambda: requests.get(
        server.url(SEARCH), params={"productShopID": str(SEARCH_SHOP), "productLangID": "1",
                                    "query": payload}, headers=bearer(token), timeout=30))
    assert (r.status_code, r.json()) == (200, {"items": [], "count": 0})
    assert found == {}


def markup(value):
    return ('<p title="' + value.replace("&", "&amp;").replace("<", "&lt;").replace('"', "&quot;") +
            '">' + value.replace("&", "&amp;").replace("<", "&lt;") + "</p>")


@pytest.mark.parametrize("encoding", ["json", "form"])
@pytest.mark.parametrize("name, payload", PAYLOADS, ids=ids(PAYLOADS))
def test_save_stores_the_payload_verbatim_and_nothing_else(server, fresh_db, token, tables, target,
                                                           name, payload, encoding):
    body = {"name": payload, "meta_title": payload, "meta_description": payload,
            "available_now": payload, "available_later": payload}
    if "\x00" not in payload:  # no XML document holds a NUL character
        body["description"] = markup(payload)
    params = TARGET_KEY
    send = {"json": {"json": body}, "form": {"data": body}}[encoding]
    r, found = exchange(tables, lambda: requests.post(server.url(SAVE), params=params,
                                                      headers=bearer(token), timeout=30, **send))
    saved = pl_message(fresh_db, "product_description.successfully_updated_fields")
    assert (r.status_code, r.json()) == (200, saved)
    assert set(found) == {"ps_product_lang"}, found
    [(old, new)] = found["ps_product_lang"]["changed"]
    assert found["ps_product_lang"]["added"] == found["ps_product_lang"]["removed"] == []
    assert (new["id_product"], new["id_shop"], new["id_lang"]) == (TARGET, SAVE_SHOP, EN)
    assert {c for c in new if new[c] != old[c]} == set(body)
    assert {c: new[c] for c in body} == body

    r = requests.get(server.url(GET), params=params, headers=bearer(token), timeout=30)
    assert {c: r.json()[c] for c in body} == body
    r = requests.get(server.url(SEARCH), params={"productShopID": str(SAVE_SHOP), "productLangID": "1",
                                                 "query": payload}, headers=bearer(token), timeout=30)
    assert r.json() == {"items": [{"product_id": TARGET, "shop_id": SAVE_SHOP, "lang_id": EN,
                                   "name": payload}], "count": 1}


@pytest.mark.parametrize("name, payload", PAYLOADS, ids=ids(PAYLOADS))
def test_save_refuses_payload_field_names(server, fresh_db, token, tables, target, name, payload):
    params = TARGET_KEY
    for body in ({payload: "x"}, {"name": "x", f"name`={payload}": "y"}, {f"name {payload}": "z"}):
        r, found = exchange(tables, lambda: requests.post(server.url(SAVE), params=params, json=body,
                                                          headers=bearer(token), timeout=30))
        assert (r.status_code, r.json()) == (400, pl_error(fresh_db, "err_bad_field")), body
        assert found == {}


# --- the Google profile ---

@pytest.mark.parametrize("name, payload", PAYLOADS, ids=ids(PAYLOADS))
def test_google_profile_is_stored_verbatim(server, fresh_db, google, tables, name, payload):
    tag = uuid.uuid4().hex[:8]
    answer = profile(f"{payload}{tag}", f"{payload}{tag}@example.test", given=payload, family=payload,
                     picture=f"https://example.test/{payload}", name=payload)
    (r, _), found = exchange(tables, lambda: google_sign_in(server, google, answer))
    assert r.status_code == 303, r.text
    assert set(found) == {"orvane_customers", "orvane_refresh_tokens"}, found
    [row] = added_rows(found, "orvane_customers")
    assert (row["email"], row["first_name"], row["last_name"], row["provider"], row["provider_id"],
            row["avatar_url"]) == (answer["email"], payload, payload, "google", answer["id"],
                                   answer["picture"])
    [refresh] = added_rows(found, "orvane_refresh_tokens")
    assert refresh["customer_id"] == row["id"]


# --- values that the columns cannot hold ---

def register_form(**fields):
    body = urllib.parse.urlencode(fields).encode()
    return {"data": body, "headers": {"Content-Type": "application/x-www-form-urlencoded"}}


LIMITS = [
    ("language code over 10 characters", lambda s, t: post(s, "register", register_body(
        unique_email("long"), lang="' OR 1=1 -- x"))),
    ("first name over 100 characters", lambda s, t: post(s, "register", register_body(
        unique_email("long"), first="' OR 1=1 -- " + "x" * 100))),
    ("first name not UTF-8", lambda s, t: requests.post(
        s.url(f"{AUTH}/register"), timeout=30, **register_form(
            email=unique_email("raw"), password=PASSWORD, confirm_password=PASSWORD,
            first_name=b"\xbf' OR 1=1 -- ", last_name="Nowak", lang="en"))),
    ("title over 128 characters", lambda s, t: requests.post(
        s.url(SAVE), params=TARGET_KEY, json={"meta_title": "' OR 1=1 -- " + "x" * 128},
        headers=bearer(t), timeout=30)),
    ("name not UTF-8", lambda s, t: requests.post(
        s.url(SAVE), params=TARGET_KEY, data={"name": b"\xbf' OR 1=1 -- "}, headers=bearer(t),
        timeout=30)),
]


@pytest.mark.parametrize("case, send", LIMITS, ids=ids(LIMITS))
def test_values_the_columns_cannot_hold_are_refused_without_sql_and_change_nothing(
        server, fresh_db, token, tables, target, case, send):
    r, found = exchange(tables, lambda: send(server, token))
    if case == "title over 128 characters":
        # The save measures a text against its column before any statement and names the field.
        template = pl_error(fresh_db, "err_text_too_long")["error"]
        assert (r.status_code, r.json()["error"]) == (400, template % ("meta_title", 140, 128))
    else:
        # The database refuses these; the answer is the catalogue's generic one, never its text.
        assert (r.status_code, r.json()) in [(400, pl_error(fresh_db, "err_invalid_body")),
                                             (500, pl_error(fresh_db, "err_internal_server_error"))]
    assert found == {}


def test_a_save_the_database_refuses_leaves_no_row_behind(server, fresh_db, token, tables):
    missing = TARGET + 1
    r, found = exchange(tables, lambda: requests.post(
        server.url(SAVE), params={"productID": str(missing), "productShopID": str(SAVE_SHOP),
                                  "productLangID": "1"},
        json={"meta_title": "x" * 200}, headers=bearer(token), timeout=30))
    try:
        assert r.status_code in (400, 500)
        assert found == {}
    finally:
        fresh_db.execute("DELETE FROM ps_product_lang WHERE id_product = %s", (missing,))
