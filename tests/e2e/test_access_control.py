"""Every guarded route refuses every kind of bad credential, and a refused request has no effect.

The route table is the union of two sources:

- the served /openapi.json: every operation with a security requirement;
- the routes the router registers behind the guard: app/delivery/web/server.cpp puts
  AuthMiddleware on the /api/v1/restricted group, which holds the product-description routes of
  restricted/product_description_handler.cpp and the administrators' routes of
  restricted/admin_users_handler.cpp (behind a second guard that admits administrators only),
  and auth_handler.cpp puts it in front of /api/v1/public/auth/me and logout-everywhere.

The document is kept by hand (a unit test holds it to the registered routes); the union keeps a
guarded route walked here even if the document once lost its security requirement. Tokens are
minted with PyJWT and presented in the two places the guard reads: the Authorization header
(Bearer, one space, the token) and, only when that header is absent or empty, the access_token
cookie.
"""

import time
import uuid

import jwt
import pytest
import requests
from jwt.algorithms import HMACAlgorithm
from jwt.utils import base64url_encode

from auth_helpers import (AUTH, BAD_HEADER, BAD_TOKEN, INACTIVE, NO_USER, SECRET, TOKEN_REQUIRED,
                          claims_for, launch_auth_server)
from openai_standin import OpenAIStandIn

PD = "/api/v1/restricted/product-description"
ADMIN_USERS = "/api/v1/restricted/admin/users"
ME = f"{AUTH}/me"
LOGOUT_EVERYWHERE = f"{AUTH}/logout-everywhere"
GUARD_PREFIXES = ("/api/v1/restricted/", ME, LOGOUT_EVERYWHERE)

# Read from the route registration, not from the document (see the module text).
REGISTERED_GUARDED = {
    ("GET", ME),
    ("POST", LOGOUT_EVERYWHERE),
    ("GET", f"{PD}/get-product-description"),
    ("POST", f"{PD}/save-product-description"),
    ("GET", f"{PD}/translate-product-description"),
    ("GET", f"{PD}/search-product-descriptions"),
    ("POST", f"{PD}/check-markup"),
    ("GET", f"{ADMIN_USERS}/list"),
    ("POST", f"{ADMIN_USERS}/approve"),
    ("POST", f"{ADMIN_USERS}/deactivate"),
    ("POST", f"{ADMIN_USERS}/reactivate"),
    ("POST", f"{ADMIN_USERS}/set-role"),
    ("POST", f"{ADMIN_USERS}/resend-verification"),
}

PRODUCT = 4242
ORIGINAL_NAME = "Original name"
API_KEY = "sk-access-control-" + uuid.uuid4().hex
GUARD_TEXTS = {TOKEN_REQUIRED, BAD_HEADER, BAD_TOKEN, NO_USER, INACTIVE}

# Every query key any guarded route reads, naming a product row that exists, and a body that
# would change it: a request that slipped past the guard would read, change or translate it.
PARAMS = {"productID": str(PRODUCT), "productShopID": "1", "productLangID": "1",
          "productFromLangID": "1", "productToLangID": "2", "query": "Original"}
BODY = {"name": "changed without credentials"}


# --- fixtures ---

@pytest.fixture(scope="module")
def openai():
    standin = OpenAIStandIn(API_KEY).start()
    yield standin
    standin.stop()


@pytest.fixture(scope="module")
def server(fresh_db, openai, tmp_path_factory):
    s = launch_auth_server(tmp_path_factory.mktemp("access-control"), fresh_db, None,
                           OPENAI_API_KEY=API_KEY, OPENAI_BASE_URL=openai.base_url)
    yield s
    assert s.stop() == 0


def add_account(database, tag, **columns):
    email = f"{tag}-{uuid.uuid4().hex[:10]}@example.test"
    values = {"email": email, "first_name": "Anna", "last_name": "Nowak", "is_active": 1,
              "email_verified": 1, **columns}
    database.execute(f"INSERT INTO orvane_customers ({', '.join(values)}) "
                     f"VALUES ({', '.join(['%s'] * len(values))})", tuple(values.values()))
    return database.scalar("SELECT id FROM orvane_customers WHERE email = %s", (email,)), email


@pytest.fixture(scope="module")
def accounts(fresh_db):
    """user_id and e-mail of an active, an inactive and a soft-deleted account, and of an
    administrator."""
    return {
        "active": add_account(fresh_db, "active"),
        "admin": add_account(fresh_db, "admin", role="admin"),
        "inactive": add_account(fresh_db, "inactive", is_active=0),
        "deleted": add_account(fresh_db, "deleted", deleted_at="2024-05-06 07:08:09"),
    }


@pytest.fixture(scope="module")
def product(fresh_db):
    fresh_db.execute("INSERT INTO ps_product_lang (id_product, id_shop, id_lang, link_rewrite, name) "
                     "VALUES (%s, 1, 1, 'original', %s)", (PRODUCT, ORIGINAL_NAME))
    return PRODUCT


@pytest.fixture(scope="module")
def routes(server):
    """(method, path) of every guarded route: the document's secured operations and the
    registered guarded routes."""
    doc = requests.get(server.url("/openapi.json"), timeout=15).json()
    secured = {(method.upper(), path) for path, ops in doc["paths"].items()
               for method, op in ops.items() if op.get("security", doc.get("security"))}
    assert secured, "the document lists no secured operation"
    return sorted(secured | REGISTERED_GUARDED)


@pytest.fixture
def unchanged(fresh_db, openai, product):
    """Checks after the test that no refused request changed or translated the row (the exact
    refusal bodies show that none read it)."""
    openai.clear()
    yield
    assert fresh_db.query("SELECT name FROM ps_product_lang WHERE id_product = %s", (PRODUCT,)) == [
        {"name": ORIGINAL_NAME}]
    assert openai.recorded() == []


# --- tokens ---

def mint(user, key=SECRET, algorithm="HS256", **claims):
    user_id, email = user
    return jwt.encode(claims_for(user_id, email, **claims), key, algorithm=algorithm)


def cut_signature(token):
    return token[:-4]


def none_header_hmac_signed(user):
    """A token whose header says alg none, signed with HS256 and the server's secret anyway."""
    signing_input = mint(user, key=None, algorithm="none").rstrip(".")
    hmac = HMACAlgorithm(HMACAlgorithm.SHA256)
    signature = hmac.sign(signing_input.encode(), hmac.prepare_key(SECRET))
    return f"{signing_input}.{base64url_encode(signature).decode()}"


# (case, token maker over the accounts, status, refusal text)
BAD_TOKENS = [
    ("signed with another secret", lambda a: mint(a["active"], key=SECRET + "-forged"), 401, BAD_TOKEN),
    ("signed with an empty secret", lambda a: mint(a["active"], key=""), 401, BAD_TOKEN),
    ("expired a minute ago", lambda a: mint(a["active"], lifetime=-60), 401, BAD_TOKEN),
    ("not valid before an hour from now",
     lambda a: mint(a["active"], nbf=int(time.time()) + 3600), 401, BAD_TOKEN),
    ("alg none, unsigned", lambda a: mint(a["active"], key=None, algorithm="none"), 401, BAD_TOKEN),
    ("alg none, signed with the secret", lambda a: none_header_hmac_signed(a["active"]), 401,
     BAD_TOKEN),
    ("signature cut short", lambda a: cut_signature(mint(a["active"])), 401, BAD_TOKEN),
    ("header and claims only", lambda a: mint(a["active"]).rpartition(".")[0], 401, BAD_TOKEN),
    ("not a JWT", lambda a: "not-a-token", 401, BAD_TOKEN),
    ("three empty segments", lambda a: "..", 401, BAD_TOKEN),
    ("segments that are no base64 JSON", lambda a: "eyJhbGci.e30K.c2ln", 401, BAD_TOKEN),
    ("user_id of no account", lambda a: mint((987654321, "nobody@example.test")), 401, NO_USER),
    ("soft-deleted account", lambda a: mint(a["deleted"]), 401, NO_USER),
    ("inactive account", lambda a: mint(a["inactive"]), 403, INACTIVE),
]


def send(server, method, path, authorization=None, cookie=None):
    headers = {}
    if authorization is not None:
        headers["Authorization"] = authorization
    if cookie is not None:
        headers["Cookie"] = f"access_token={cookie}"
    return requests.request(method, server.url(path), params=PARAMS,
                            json=BODY if method == "POST" else None, headers=headers, timeout=30)


def refusal_problem(response, status, text):
    """What is wrong with `response` as the guard's refusal, or None."""
    try:
        body = response.json()
    except ValueError:
        body = response.text[:200]
    if (response.status_code, body) != (status, {"error": text}):
        return f"{response.status_code} {body!r}"
    if not response.headers.get("Content-Type", "").startswith("application/json"):
        return f"content type {response.headers.get('Content-Type')!r}"
    return None


def refused_everywhere(server, routes, status, text, **credentials):
    problems = []
    for method, path in routes:
        problem = refusal_problem(send(server, method, path, **credentials), status, text)
        if problem:
            problems.append(f"{method} {path}: {problem}")
    return problems


# --- the route table ---

def test_route_table_lies_below_the_guard_and_public_operations_need_no_token(server, routes):
    # A secured operation outside the guarded prefixes would be documented as protected while
    # nothing protects it.
    assert [r for r in routes if not r[1].startswith(GUARD_PREFIXES)] == []
    doc = requests.get(server.url("/openapi.json"), timeout=15).json()
    public = [(m.upper(), p) for p, ops in doc["paths"].items() for m, op in ops.items()
              if not op.get("security", doc.get("security"))]
    assert public
    for method, path in public:
        r = requests.request(method, server.url(path), allow_redirects=False, timeout=30)
        guarded = r.headers.get("Content-Type", "").startswith("application/json") and \
            isinstance(r.json(), dict) and r.json().get("error") in GUARD_TEXTS
        assert not guarded, (method, path, r.status_code, r.text)


# --- refusals over the whole table ---

@pytest.mark.parametrize("credentials", [
    {},
    {"cookie": ""},
    {"authorization": "", "cookie": ""},
], ids=["nothing", "empty cookie", "empty header and cookie"])
def test_every_guarded_route_requires_a_token(server, routes, unchanged, credentials):
    assert refused_everywhere(server, routes, 401, TOKEN_REQUIRED, **credentials) == []


@pytest.mark.parametrize("case, make, status, text", BAD_TOKENS, ids=[c[0] for c in BAD_TOKENS])
@pytest.mark.parametrize("place", ["header", "cookie", "header beside a valid cookie"])
def test_every_guarded_route_refuses_bad_tokens(server, routes, accounts, unchanged, place, case,
                                                make, status, text):
    token = make(accounts)
    credentials = {
        "header": {"authorization": f"Bearer {token}"},
        "cookie": {"cookie": token},
        # The header wins over the cookie: a valid cookie does not rescue a bad header.
        "header beside a valid cookie": {"authorization": f"Bearer {token}",
                                         "cookie": mint(accounts["active"])},
    }[place]
    assert refused_everywhere(server, routes, status, text, **credentials) == []


@pytest.mark.parametrize("header", ["bearer {t}", "BEARER {t}", "Basic {t}", "{t}", "Bearer  {t}",
                                    "Bearer {t} x", "Token {t}"])
def test_every_guarded_route_refuses_a_malformed_authorization_header(server, routes, accounts,
                                                                      unchanged, header):
    valid = mint(accounts["active"])
    # The header is read before the cookie, so a valid cookie beside it changes nothing.
    assert refused_everywhere(server, routes, 401, BAD_HEADER,
                              authorization=header.replace("{t}", valid), cookie=valid) == []


def test_tokens_of_an_account_switched_off_after_sign_in_stop_working_on_every_route(
        server, routes, fresh_db, unchanged):
    user = add_account(fresh_db, "switched-off")
    token = mint(user)
    assert requests.get(server.url(ME), headers={"Authorization": f"Bearer {token}"},
                        timeout=30).status_code == 200
    fresh_db.execute("UPDATE orvane_customers SET is_active = 0 WHERE id = %s", (user[0],))
    assert refused_everywhere(server, routes, 403, INACTIVE, authorization=f"Bearer {token}") == []
    assert refused_everywhere(server, routes, 403, INACTIVE, cookie=token) == []
    fresh_db.execute("UPDATE orvane_customers SET is_active = 1, deleted_at = NOW(3) WHERE id = %s",
                     (user[0],))
    assert refused_everywhere(server, routes, 401, NO_USER, authorization=f"Bearer {token}") == []
    assert refused_everywhere(server, routes, 401, NO_USER, cookie=token) == []


# --- the valid token passes on every route ---

@pytest.mark.parametrize("place", ["header", "cookie"])
def test_a_valid_token_passes_the_guard_on_every_route(server, routes, accounts, fresh_db, openai,
                                                       product, place):
    def headers_of(user):
        token = mint(user)
        return {"Authorization": f"Bearer {token}"} if place == "header" else {
            "Cookie": f"access_token={token}"}

    headers = headers_of(accounts["active"])
    openai.clear()
    for method, path in routes:
        # Signing out everywhere would end the sessions of the account the other routes use.
        if path == LOGOUT_EVERYWHERE:
            other = add_account(fresh_db, f"everywhere-{place}")
            r = requests.request(method, server.url(path), headers=headers_of(other), timeout=30)
            assert r.status_code == 200, (method, path, r.status_code, r.text)
            continue
        # The administrators' routes admit administrators only (see the test below).
        if path.startswith(f"{ADMIN_USERS}/"):
            r = requests.request(method, server.url(path), headers=headers_of(accounts["admin"]),
                                 timeout=30)
            assert r.status_code not in (401, 403), (method, path, r.status_code, r.text)
            continue
        # Without the query keys the product routes refuse before touching anything.
        r = requests.request(method, server.url(path), headers=headers, timeout=30)
        body = r.json() if r.headers.get("Content-Type", "").startswith("application/json") else None
        assert not (isinstance(body, dict) and body.get("error") in GUARD_TEXTS), (method, path, r.text)
        assert r.status_code not in (401, 403), (method, path, r.status_code, r.text)
    r = requests.get(server.url(ME), headers=headers, timeout=30)
    assert (r.status_code, r.json()["user"]["user_id"]) == (200, accounts["active"][0])
    assert openai.recorded() == []


def test_the_administrators_routes_refuse_every_other_account(server, routes, fresh_db, unchanged):
    user = add_account(fresh_db, "approved-user")
    fresh_db.execute("INSERT INTO orvane_account_access (customer_id, approved_at) VALUES (%s, NOW(3))",
                     (user[0],))
    forbidden = fresh_db.scalar(
        "SELECT t.data FROM orvane_translations t JOIN orvane_components c ON c.id = t.component_id "
        "WHERE t.lang_id = 1 AND c.name = 'error' AND t.`key` = 'err_forbidden'")
    admin_routes = [r for r in routes if r[1].startswith(f"{ADMIN_USERS}/")]
    assert len(admin_routes) == 6
    assert refused_everywhere(server, admin_routes, 403, forbidden,
                              authorization=f"Bearer {mint(user)}") == []
