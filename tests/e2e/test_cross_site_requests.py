"""Requests that change state or cost money, sent the way a page of another origin makes a
browser send them: with the staff's cookies and the browser's Sec-Fetch-Site and Origin headers.
The product save (JSON, form and multipart bodies), the paid machine translation (a plain GET, as
a link or an image of another site makes it) and the sign-in and other public routes act only for
the back office's own pages, for bearer tokens and for programs that send neither header;
everything else is answered 403 and nothing happens."""

import uuid

import pytest
import requests

from openai_standin import OpenAIStandIn, completed
from test_product_descriptions import (API_KEY, EN, PL, PASSWORD, SAVE, TRANSLATE, UPDATABLE,
                                       crypt, full_row, key, new_product, put_row, sign_in, start,
                                       stored, tagged, tkey)

AUTH = "/api/v1/public/auth"
BACK_OFFICE = "https://bo.shop.example"

# (name, request headers, allowed). The server is reached at 127.0.0.1:<port>; the back office
# lives at BACK_OFFICE (APP_BASE_URL).
VARIANTS = [
    ("a program: neither header", {}, True),
    ("back office page, same origin", {"Sec-Fetch-Site": "same-origin", "Origin": "{self}"}, True),
    ("typed address or bookmark", {"Sec-Fetch-Site": "none"}, True),
    ("back office on its own host", {"Sec-Fetch-Site": "same-site", "Origin": BACK_OFFICE}, True),
    ("older browser, own address", {"Origin": "{self}"}, True),
    ("another port of the same host", {"Sec-Fetch-Site": "same-site", "Origin": "http://127.0.0.1:1"},
     False),
    ("a sibling subdomain", {"Sec-Fetch-Site": "same-site", "Origin": "https://blog.shop.example"}, False),
    ("another site", {"Sec-Fetch-Site": "cross-site", "Origin": "https://evil.example"}, False),
    ("top-level navigation from another site", {"Sec-Fetch-Site": "cross-site"}, False),
    ("a sandboxed page", {"Sec-Fetch-Site": "cross-site", "Origin": "null"}, False),
    ("older browser, another site", {"Origin": "https://evil.example"}, False),
]
REFUSED = [v for v in VARIANTS if not v[2]]


def headers_for(server, variant_headers):
    return {k: v.replace("{self}", f"http://127.0.0.1:{server.port}") for k, v in variant_headers.items()}


def refusal(database, iso="en"):
    value = database.scalar(
        "SELECT t.data FROM orvane_translations t JOIN orvane_language l ON l.id = t.lang_id "
        "JOIN orvane_components c ON c.id = t.component_id "
        "WHERE l.iso_code = %s AND c.name = 'error' AND t.`key` = 'err_cross_site_request'", (iso,))
    return {"error": value}


@pytest.fixture(scope="module")
def openai():
    standin = OpenAIStandIn(API_KEY).start()
    yield standin
    standin.stop()


@pytest.fixture(scope="module")
def server(fresh_db, openai, tmp_path_factory):
    s = start(tmp_path_factory, fresh_db, "cross-site", OPENAI_API_KEY=API_KEY,
              OPENAI_BASE_URL=openai.base_url, APP_BASE_URL=BACK_OFFICE + "/")
    yield s
    assert s.stop() == 0


@pytest.fixture(scope="module")
def token(server, fresh_db):
    return sign_in(server, fresh_db)


def body_kwargs(kind, fields):
    if kind == "json":
        return {"json": fields}
    if kind == "form":
        return {"data": fields}
    return {"files": [(k, (None, v)) for k, v in fields.items()]}


@pytest.mark.parametrize("kind", ["json", "form", "multipart"])
@pytest.mark.parametrize("name, variant, allowed", VARIANTS, ids=[v[0] for v in VARIANTS])
def test_the_save_with_cookies_acts_only_for_the_back_office(server, fresh_db, token, kind, name,
                                                             variant, allowed):
    product = new_product()
    put_row(fresh_db, product, **full_row(product))
    r = requests.post(server.url(SAVE), params=key(product), cookies={"access_token": token},
                      headers=headers_for(server, variant), timeout=30,
                      **body_kwargs(kind, {"name": "Changed by the request"}))
    if allowed:
        assert r.status_code == 200, r.text
        assert stored(fresh_db, product)["name"] == "Changed by the request"
    else:
        assert (r.status_code, r.json()) == (403, refusal(fresh_db))
        assert stored(fresh_db, product)["name"] == f"name of {product}"


@pytest.mark.parametrize("method", ["GET", "HEAD"])
@pytest.mark.parametrize("name, variant, allowed", VARIANTS, ids=[v[0] for v in VARIANTS])
def test_the_paid_translation_runs_only_for_the_back_office(server, fresh_db, token, openai, method,
                                                           name, variant, allowed):
    product = new_product()
    source = full_row(product)
    put_row(fresh_db, product, **source)
    openai.clear()
    openai.reply(completed([tagged({f: f"<p>pl {f}</p>" for f in UPDATABLE})]))
    r = requests.request(method, server.url(TRANSLATE), params=tkey(product, EN, PL),
                         cookies={"access_token": token}, headers=headers_for(server, variant),
                         timeout=60)
    if allowed:
        assert r.status_code == 200, r.text
        assert len(openai.recorded()) == 1
    else:
        assert r.status_code == 403
        if method == "GET":
            assert r.json() == refusal(fresh_db)
        # Nothing was paid for.
        assert openai.recorded() == []


@pytest.mark.parametrize("name, variant, allowed", REFUSED, ids=[v[0] for v in REFUSED])
def test_a_bearer_token_is_never_sent_by_another_site_and_passes(server, fresh_db, token, name,
                                                                 variant, allowed):
    product = new_product()
    put_row(fresh_db, product, **full_row(product))
    r = requests.post(server.url(SAVE), params=key(product), json={"name": "By token"}, timeout=30,
                      headers={**headers_for(server, variant), "Authorization": f"Bearer {token}"})
    assert r.status_code == 200, r.text
    assert stored(fresh_db, product)["name"] == "By token"


def make_account(database):
    email = f"csrf-{uuid.uuid4().hex[:10]}@example.test"
    hashed = crypt.crypt(PASSWORD, crypt.mksalt(crypt.METHOD_BLOWFISH, rounds=1 << 4))
    database.execute(
        "INSERT INTO orvane_customers (email, password, first_name, last_name, is_active, email_verified) "
        "VALUES (%s, %s, 'Ewa', 'Atakowana', 1, 1)", (email, hashed))
    return email


@pytest.mark.parametrize("kind", ["json", "form", "multipart"])
@pytest.mark.parametrize("name, variant, allowed", VARIANTS, ids=[v[0] for v in VARIANTS])
def test_the_sign_in_sets_cookies_only_for_the_back_office(server, fresh_db, kind, name, variant,
                                                           allowed):
    # Login CSRF: another site's form signs the visitor's browser in to the attacker's account.
    email = make_account(fresh_db)
    r = requests.post(server.url(f"{AUTH}/login"), headers=headers_for(server, variant), timeout=30,
                      **body_kwargs(kind, {"email": email, "password": PASSWORD}))
    if allowed:
        assert r.status_code == 200, r.text
        assert "access_token" in r.cookies
    else:
        assert (r.status_code, r.json()) == (403, refusal(fresh_db))
        assert "set-cookie" not in r.headers


@pytest.mark.parametrize("route, body", [
    ("register", {"email": "x@example.test", "password": "Aa1aaaaaaaaa", "confirm_password": "Aa1aaaaaaaaa",
                  "first_name": "A", "last_name": "B", "lang": "en"}),
    ("complete-registration", {"token": "0" * 64}),
    ("forgot-password", {"email": "x@example.test"}),
    ("reset-password", {"token": "0" * 64, "password": "Aa1aaaaaaaaa"}),
    ("logout", {}),
    ("refresh", {"refresh_token": "x"}),
])
def test_the_other_public_routes_that_change_state_are_guarded_too(server, fresh_db, route, body):
    cross = {"Sec-Fetch-Site": "cross-site", "Origin": "https://evil.example"}
    r = requests.post(server.url(f"{AUTH}/{route}"), json=body, headers=cross, timeout=30)
    assert (r.status_code, r.json()) == (403, refusal(fresh_db))
    assert "set-cookie" not in r.headers
    r = requests.post(server.url(f"{AUTH}/{route}"), json=body, timeout=30,
                      headers={"Sec-Fetch-Site": "same-origin", "Origin": f"http://127.0.0.1:{server.port}"})
    assert r.status_code != 403, r.text
    if route == "register":
        assert len(fresh_db.query("SELECT id FROM orvane_customers WHERE email = %s", (body["email"],))) == 1


def test_navigations_and_reads_pass_from_anywhere(server, fresh_db, token):
    cross = {"Sec-Fetch-Site": "cross-site", "Origin": "https://evil.example"}
    # Google's redirect back is a cross-site navigation by design; its state cookie protects it.
    r = requests.get(server.url(f"{AUTH}/google/callback"), params={"state": "x", "code": "y"},
                     headers={"Sec-Fetch-Site": "cross-site"}, allow_redirects=False, timeout=30)
    assert r.status_code == 400
    r = requests.get(server.url(f"{AUTH}/google"), headers={"Sec-Fetch-Site": "cross-site"},
                     allow_redirects=False, timeout=30)
    assert r.status_code == 303
    product = new_product()
    put_row(fresh_db, product, **full_row(product))
    r = requests.get(server.url("/api/v1/restricted/product-description/get-product-description"),
                     params=key(product), cookies={"access_token": token}, headers=cross, timeout=30)
    assert r.status_code == 200
    for path in ("/api/v1/langs", "/api/v1/translations/reload", "/health"):
        assert requests.get(server.url(path), headers=cross, timeout=30).status_code == 200, path
    # The preflight of a cross-origin request is answered as before.
    r = requests.options(server.url(SAVE), headers={**cross, "Access-Control-Request-Method": "POST"},
                         timeout=30)
    assert r.status_code == 200


def test_the_refusal_is_in_the_request_language(server, fresh_db):
    r = requests.post(server.url(f"{AUTH}/login"), json={"email": "a@b.c", "password": "x"}, timeout=30,
                      headers={"Sec-Fetch-Site": "cross-site", "Accept-Language": "pl"})
    assert (r.status_code, r.json()) == (403, refusal(fresh_db, "pl"))
