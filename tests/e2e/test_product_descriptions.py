"""The product description endpoints below /api/v1/restricted/product-description against the real
MariaDB (ps_product_lang of db/schema.sql) and a stand-in of the OpenAI Responses API: reading a
row, the validated save (field check, markup check, the row made when missing, only the named
columns written), machine translation (the prompt as the API receives it, the tag parsing, every
failure of the API), the query and body parsing, and the guard in front."""

import json
import time
import uuid
import warnings

import pytest
import requests

from conftest import launch_server
from openai_standin import (OpenAIStandIn, Part, completed, http_error, incomplete, malformed,
                            reasoning_item, silent)

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import crypt

BASE = "/api/v1/restricted/product-description"
GET = f"{BASE}/get-product-description"
SAVE = f"{BASE}/save-product-description"
TRANSLATE = f"{BASE}/translate-product-description"

API_KEY = "sk-e2e-" + uuid.uuid4().hex
JWT_SECRET = "product-descriptions-e2e-secret"
PASSWORD = "Products1234x"

COLUMNS = ["product_id", "shop_id", "lang_id", "description", "description_short", "link_rewrite",
           "meta_description", "meta_keywords", "meta_title", "name", "available_now",
           "available_later", "delivery_in_stock", "delivery_out_stock", "usage"]
TEXT_COLUMNS = COLUMNS[3:]
UPDATABLE = ["description", "description_short", "meta_description", "meta_title", "name",
             "available_now", "available_later", "usage"]
READ_ONLY = ["link_rewrite", "meta_keywords", "delivery_in_stock", "delivery_out_stock"]
MARKUP = ["description", "description_short", "usage"]

# The tag each updatable field travels in, in prompt order.
TAGS = {
    "description": "translation_of_product_description",
    "description_short": "translation_of_product_short_description",
    "meta_description": "translation_of_product_meta_description",
    "meta_title": "translation_of_product_meta_title",
    "name": "translation_of_product_name",
    "available_now": "translation_of_display_text_available_now",
    "available_later": "translation_of_display_text_available_later",
    "usage": "translation_of_product_usage",
}
INSTRUCTION = " without changing the html structure. You must only translate text visible on website."
assert len(INSTRUCTION) == 86

EN, PL = 1, 2


# --- helpers ---

def expected_prompt(iso, row):
    out = f"Translate to {iso}{INSTRUCTION}\n\n\n"
    for i, (field, tag) in enumerate(TAGS.items()):
        if i:
            out += f"\nRemember: translate to {iso}{INSTRUCTION}\n"
        out += f"<{tag}>{row[field]}</{tag}>"
    return out


def tagged(texts, order=UPDATABLE):
    """The eight tag pairs around `texts` (field -> text), in `order`."""
    return "".join(f"<{TAGS[f]}>{texts[f]}</{TAGS[f]}>" for f in order)


def new_product():
    """A product id no other test uses."""
    return 100000 + uuid.uuid4().int % 900000000


def put_row(database, product, shop=1, lang=EN, **texts):
    """Stores a row; columns not given are NULL where the table allows it."""
    values = {"link_rewrite": f"product-{product}", "name": f"Product {product}", **texts}
    cols = ["id_product", "id_shop", "id_lang", *values]
    database.execute(
        f"INSERT INTO ps_product_lang ({', '.join(f'`{c}`' for c in cols)}) "
        f"VALUES ({', '.join(['%s'] * len(cols))})", (product, shop, lang, *values.values()))


def full_row(product, lang=EN):
    """Distinct texts in all twelve text columns, valid markup where it is checked."""
    return {c: (f"<p>{c} of {product}</p>" if c in MARKUP else f"{c} of {product}")
            for c in TEXT_COLUMNS}


def stored(database, product, shop=1, lang=EN):
    rows = database.query(
        "SELECT * FROM ps_product_lang WHERE id_product = %s AND id_shop = %s AND id_lang = %s",
        (product, shop, lang))
    assert len(rows) <= 1
    return rows[0] if rows else None


def key(product, shop=1, lang=EN):
    return {"productID": str(product), "productShopID": str(shop), "productLangID": str(lang)}


def tkey(product, source=EN, target=PL, shop=1):
    return {"productID": str(product), "productShopID": str(shop),
            "productFromLangID": str(source), "productToLangID": str(target)}


def message(database, key_name, iso="en"):
    component, _, name = key_name.partition(".")
    value = database.scalar(
        "SELECT t.data FROM orvane_translations t JOIN orvane_language l ON l.id = t.lang_id "
        "JOIN orvane_scopes s ON s.id = t.scope_id JOIN orvane_components c ON c.id = t.component_id "
        "WHERE l.iso_code = %s AND s.name = 'Backend' AND c.name = %s AND t.`key` = %s",
        (iso, component, name))
    assert value is not None, key_name
    return value.replace("%%", "%")


def assert_error(response, status, database, name, iso="en"):
    assert response.status_code == status, response.text
    assert response.json() == {"error": message(database, f"error.{name}", iso)}


class Client:
    """Requests with the bearer token of a signed-in account."""

    def __init__(self, server, token):
        self.server = server
        self.token = token

    def request(self, method, path, params=None, headers=None, **kwargs):
        h = {"Authorization": f"Bearer {self.token}", **(headers or {})}
        return requests.request(method, self.server.url(path), params=params, headers=h,
                                timeout=kwargs.pop("timeout", 150), **kwargs)

    def get(self, product, shop=1, lang=EN, **kwargs):
        return self.request("GET", GET, key(product, shop, lang), **kwargs)

    def save(self, product, body=None, shop=1, lang=EN, **kwargs):
        if body is not None:
            kwargs["json"] = body
        return self.request("POST", SAVE, key(product, shop, lang), **kwargs)

    def translate(self, product, source=EN, target=PL, **kwargs):
        return self.request("GET", TRANSLATE, tkey(product, source, target), **kwargs)


def sign_in(server, database):
    """An active, verified account made in SQL, signed in through the API."""
    email = f"editor-{uuid.uuid4().hex[:10]}@example.test"
    hashed = crypt.crypt(PASSWORD, crypt.mksalt(crypt.METHOD_BLOWFISH, rounds=1 << 4))
    database.execute(
        "INSERT INTO orvane_customers (email, password, first_name, last_name, is_active, email_verified) "
        "VALUES (%s, %s, 'Ewa', 'Redaktor', 1, 1)", (email, hashed))
    r = requests.post(server.url("/api/v1/public/auth/login"),
                      json={"email": email, "password": PASSWORD}, timeout=30)
    assert r.status_code == 200, r.text
    return r.json()["access_token"]


def start(tmp_path_factory, database, name, **env):
    values = {**database.env(), "AUTH_JWT_SECRET": JWT_SECRET, "AUTH_JWT_EXPIRATION": "3600",
              "AUTH_REFRESH_EXPIRATION": "7200", **env}
    return launch_server(tmp_path_factory.mktemp(name), values)


# --- fixtures ---

@pytest.fixture(scope="module")
def openai():
    standin = OpenAIStandIn(API_KEY).start()
    yield standin
    standin.stop()


@pytest.fixture(scope="module")
def server(fresh_db, openai, tmp_path_factory):
    # The base address without its trailing slash; the other server below uses one.
    s = start(tmp_path_factory, fresh_db, "products", OPENAI_API_KEY=API_KEY,
              OPENAI_BASE_URL=openai.base_url)
    yield s
    assert s.stop() == 0
    # The key travels only to the API: never into a log line.
    assert API_KEY not in s.stdout() + s.stderr()


@pytest.fixture(scope="module")
def client(server, fresh_db):
    return Client(server, sign_in(server, fresh_db))


@pytest.fixture
def api(openai):
    openai.clear()
    yield openai
    openai.reply(completed(["ok"]))


# --- the guard ---

@pytest.mark.parametrize("method, path", [("GET", GET), ("POST", SAVE), ("GET", TRANSLATE)])
def test_the_endpoints_need_a_signed_in_user(server, fresh_db, method, path):
    product = new_product()
    r = requests.request(method, server.url(path), params=tkey(product) | key(product),
                         json={"name": "x"}, timeout=15)
    assert r.status_code == 401
    assert r.json() == {"error": "authorization token required"}
    r = requests.request(method, server.url(path), params=key(product),
                         headers={"Authorization": "Bearer not-a-token"}, timeout=15)
    assert r.status_code == 401
    assert r.json() == {"error": "invalid or expired token"}
    assert stored(fresh_db, product) is None


# --- get ---

def test_get_answers_the_row_with_all_fifteen_members_in_order(client, fresh_db):
    product = new_product()
    texts = full_row(product)
    put_row(fresh_db, product, shop=3, lang=PL, **texts)
    r = client.get(product, shop=3, lang=PL)
    assert r.status_code == 200
    assert r.headers["content-type"] == "application/json; charset=utf-8"
    body = json.loads(r.text, object_pairs_hook=list)
    assert body == [("product_id", product), ("shop_id", 3), ("lang_id", PL),
                    *[(c, texts[c]) for c in TEXT_COLUMNS]]


def test_get_reads_null_columns_as_empty_texts(client, fresh_db):
    product = new_product()
    put_row(fresh_db, product, link_rewrite="", name="")
    r = client.get(product)
    assert r.status_code == 200
    assert r.json() == {"product_id": product, "shop_id": 1, "lang_id": EN,
                        **{c: "" for c in TEXT_COLUMNS}}


def test_get_of_a_missing_row_is_an_internal_error(client, fresh_db):
    product = new_product()
    put_row(fresh_db, product, lang=EN)
    assert_error(client.get(product, lang=PL), 500, fresh_db, "err_internal_server_error")
    assert_error(client.get(product, lang=PL, headers={"Accept-Language": "pl"}), 500, fresh_db,
                 "err_internal_server_error", iso="pl")


@pytest.mark.parametrize("value", ["", "abc", "1a", " 1", "1 ", "1.0", "0x1", "1e2", "-1", "-99",
                                   "9223372036854775808", "18446744073709551615"])
@pytest.mark.parametrize("name", ["productID", "productShopID", "productLangID"])
def test_get_refuses_a_query_value_that_is_no_id(client, fresh_db, name, value):
    product = new_product()
    put_row(fresh_db, product)
    params = key(product) | {name: value}
    r = client.request("GET", GET, params)
    assert_error(r, 400, fresh_db, "err_bad_attribute")


def test_get_refuses_a_missing_query_key(client, fresh_db):
    product = new_product()
    put_row(fresh_db, product)
    for missing in ("productID", "productShopID", "productLangID"):
        params = {k: v for k, v in key(product).items() if k != missing}
        assert_error(client.request("GET", GET, params), 400, fresh_db, "err_bad_attribute")


def test_get_accepts_a_plus_sign_and_leading_zeros(client, fresh_db):
    product = new_product()
    put_row(fresh_db, product, lang=PL)
    r = client.request("GET", GET, {"productID": f"+{product}", "productShopID": "0001",
                                    "productLangID": "+02"})
    assert r.status_code == 200, r.text
    assert (r.json()["product_id"], r.json()["shop_id"], r.json()["lang_id"]) == (product, 1, PL)


# --- save ---

def test_save_sets_only_the_named_columns(client, fresh_db):
    product = new_product()
    texts = full_row(product)
    put_row(fresh_db, product, **texts)
    other_language = full_row(product + 1)
    put_row(fresh_db, product, lang=PL, **other_language)
    r = client.save(product, {"meta_title": "Nowy tytuł", "usage": "<ol><li>Raz</li></ol>"})
    assert r.status_code == 200, r.text
    assert r.json() == {"message": message(fresh_db, "product_description.successfully_updated_fields")}
    row = stored(fresh_db, product)
    assert {c: row[c] for c in TEXT_COLUMNS} == texts | {"meta_title": "Nowy tytuł",
                                                         "usage": "<ol><li>Raz</li></ol>"}
    row = stored(fresh_db, product, lang=PL)
    assert {c: row[c] for c in TEXT_COLUMNS} == other_language


def test_save_of_all_eight_fields(client, fresh_db):
    product = new_product()
    put_row(fresh_db, product, **full_row(product))
    new = {f: (f"<div><b>{f}</b></div>" if f in MARKUP else f"new {f}") for f in UPDATABLE}
    r = client.save(product, new)
    assert r.status_code == 200, r.text
    row = stored(fresh_db, product)
    assert {c: row[c] for c in UPDATABLE} == new
    assert {c: row[c] for c in READ_ONLY} == {c: full_row(product)[c] for c in READ_ONLY}


def test_save_with_no_fields_makes_the_missing_row_with_empty_texts(client, fresh_db):
    product = new_product()
    r = client.save(product, {}, shop=2, lang=PL)
    assert r.status_code == 200, r.text
    row = stored(fresh_db, product, shop=2, lang=PL)
    assert {c: row[c] for c in TEXT_COLUMNS} == {c: "" for c in TEXT_COLUMNS}
    # On an existing row it changes nothing.
    put_row(fresh_db, product, **full_row(product))
    assert client.save(product, {}).status_code == 200
    assert {c: stored(fresh_db, product)[c] for c in TEXT_COLUMNS} == full_row(product)


def test_save_on_a_missing_row_inserts_it_then_sets_the_fields(client, fresh_db):
    product = new_product()
    r = client.save(product, {"name": "Kubek", "description": "<p>Nowy</p>"}, lang=PL)
    assert r.status_code == 200, r.text
    row = stored(fresh_db, product, lang=PL)
    # The new row's friendly URL is made of its name.
    assert {c: row[c] for c in TEXT_COLUMNS} == {c: "" for c in TEXT_COLUMNS} | {
        "name": "Kubek", "description": "<p>Nowy</p>", "link_rewrite": "kubek"}
    assert client.get(product, lang=PL).json()["name"] == "Kubek"


STRANGE = [
    "Emoji 😀🇵🇱 and Zażółć gęślą jaźń",
    "Quotes \" ' ` and back\\slashes \\' \\\"",
    "'; DROP TABLE ps_product_lang; --",
    "Robert'); UPDATE ps_product_lang SET name = 'x' WHERE 1=1; -- ",
    "  spaces around and a tab\t ",
    "percent %s %d %w %% and ? placeholders ?",
    "line\nbreaks\r\nkept",
    "",
]


@pytest.mark.parametrize("value", STRANGE)
def test_save_stores_values_unchanged(client, fresh_db, value):
    product = new_product()
    put_row(fresh_db, product, **full_row(product))
    markup = f"<p title=\"{value.replace('&', '&amp;').replace('<', '&lt;').replace(chr(34), '&quot;')}\">" \
             f"{value.replace('&', '&amp;').replace('<', '&lt;')}</p>"
    body = {"name": value, "meta_description": value, "meta_title": value, "available_now": value,
            "available_later": value, "usage": markup}
    r = client.save(product, body)
    assert r.status_code == 200, r.text
    row = stored(fresh_db, product)
    assert {c: row[c] for c in body} == body
    assert {c: v for c, v in client.get(product).json().items() if c in body} == body


def test_save_refuses_fields_that_cannot_be_updated(client, fresh_db):
    product = new_product()
    put_row(fresh_db, product, **full_row(product))
    for field in [*READ_ONLY, "id_product", "id_shop", "id_lang", "Name", "DESCRIPTION", "name ",
                  "unknown", ""]:
        r = client.save(product, {"name": "Changed", field: "x"})
        assert_error(r, 400, fresh_db, "err_bad_field")
    # The field check comes before the markup check.
    assert_error(client.save(product, {"description": "no markup", "meta_keywords": "x"}), 400,
                 fresh_db, "err_bad_field")
    assert {c: stored(fresh_db, product)[c] for c in TEXT_COLUMNS} == full_row(product)


def test_a_refused_save_does_not_make_the_missing_row(client, fresh_db):
    product = new_product()
    assert_error(client.save(product, {"link_rewrite": "x"}), 400, fresh_db, "err_bad_field")
    assert_error(client.save(product, {"usage": "text"}), 400, fresh_db, "err_invalid_html")
    assert stored(fresh_db, product) is None


INVALID_MARKUP = [
    "",
    "A plain sentence.",
    "<br>",
    "<p>open",
    "<p>a&nbsp;b</p>",
    "<P>upper</p>",
    "<a href=x>unquoted</a>",
    "<p>a & b</p>",
    "<p>1 < 2</p>",
    "<b><i>crossed</b></i>",
    "<p>\x01</p>",
]
VALID_MARKUP = [
    "<br/>",
    "<p>a&#160;b&#xA0;c &amp; &lt;d&gt; &quot;e&quot; &apos;f&apos;</p>",
    "<p>one</p><p>two</p>",
    "Text <b>around</b> elements",
    "<ul><li><a href=\"https://example.test/?a=1&amp;b=2\" target='_blank'>link</a></li></ul>",
    "<!-- note --><p><![CDATA[ 1 < 2 ]]></p>",
]


@pytest.mark.parametrize("field", MARKUP)
def test_save_refuses_invalid_markup_in_the_html_fields(client, fresh_db, field):
    product = new_product()
    put_row(fresh_db, product, **full_row(product))
    for text in INVALID_MARKUP:
        assert_error(client.save(product, {field: text}), 400, fresh_db, "err_invalid_html")
    assert stored(fresh_db, product)[field] == full_row(product)[field]
    for text in VALID_MARKUP:
        assert client.save(product, {field: text}).status_code == 200, text
        assert stored(fresh_db, product)[field] == text


def test_save_takes_any_text_in_the_other_fields(client, fresh_db):
    product = new_product()
    put_row(fresh_db, product, **full_row(product))
    body = {f: "<p>unclosed & <b>" for f in UPDATABLE if f not in MARKUP}
    assert client.save(product, body).status_code == 200
    assert {c: stored(fresh_db, product)[c] for c in body} == body


def test_save_reads_url_encoded_and_multipart_forms(client, fresh_db):
    product = new_product()
    put_row(fresh_db, product, **full_row(product))
    r = client.save(product, data=[("name", "first"), ("meta_title", "Tytuł & co"), ("name", "Łyżka")])
    assert r.status_code == 200, r.text
    row = stored(fresh_db, product)
    assert (row["name"], row["meta_title"]) == ("Łyżka", "Tytuł & co")

    r = client.save(product, files=[("usage", (None, "<p>z formularza</p>")),
                                    ("available_now", (None, "Od ręki")),
                                    ("upload", ("notes.txt", b"ignored", "text/plain"))])
    assert r.status_code == 200, r.text
    row = stored(fresh_db, product)
    assert (row["usage"], row["available_now"]) == ("<p>z formularza</p>", "Od ręki")

    assert_error(client.save(product, data={"delivery_in_stock": "x"}), 400, fresh_db, "err_bad_field")
    assert_error(client.save(product, files=[("description", (None, "plain"))]), 400, fresh_db,
                 "err_invalid_html")


def test_save_reads_json_null_as_an_empty_text(client, fresh_db):
    product = new_product()
    put_row(fresh_db, product, **full_row(product))
    assert client.save(product, {"name": None, "meta_title": "T"}).status_code == 200
    row = stored(fresh_db, product)
    assert (row["name"], row["meta_title"]) == ("", "T")
    # The literal null is a body without fields.
    r = client.save(product, data="null", headers={"Content-Type": "application/json"})
    assert r.status_code == 200, r.text


@pytest.mark.parametrize("content_type, body", [
    ("text/plain", '{"name":"x"}'),
    (None, '{"name":"x"}'),
    ("application/xml", "<name>x</name>"),
    ("application/json", ""),
    ("application/json", '{"name":'),
    ("application/json", '["name"]'),
    ("application/json", '"name"'),
    ("application/json", '{"description":5}'),
    ("application/json", '{"name":true}'),
    ("application/json", '{"name":["x"]}'),
    ("application/json", '{"name":{"x":"y"}}'),
    ("application/x-www-form-urlencoded", "name=%zz"),
    ("multipart/form-data", "--x\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nx\r\n--x--"),
])
def test_save_refuses_a_body_it_cannot_decode(client, fresh_db, content_type, body):
    product = new_product()
    put_row(fresh_db, product, **full_row(product))
    headers = {"Content-Type": content_type} if content_type else {}
    r = client.request("POST", SAVE, key(product), headers=headers, data=body.encode())
    assert_error(r, 400, fresh_db, "err_invalid_body")
    assert {c: stored(fresh_db, product)[c] for c in TEXT_COLUMNS} == full_row(product)


def test_save_parses_the_query_before_the_body(client, fresh_db):
    product = new_product()
    r = client.request("POST", SAVE, key(product) | {"productLangID": "x"},
                       headers={"Content-Type": "text/plain"}, data=b"x")
    assert_error(r, 400, fresh_db, "err_bad_attribute")


@pytest.mark.parametrize("name", ["productID", "productShopID", "productLangID"])
def test_save_refuses_negative_ids_and_inserts_nothing(client, fresh_db, name):
    before = fresh_db.scalar("SELECT COUNT(*) FROM ps_product_lang")
    params = key(new_product()) | {name: "-1"}
    assert_error(client.request("POST", SAVE, params, json={"name": "x"}), 400, fresh_db,
                 "err_bad_attribute")
    assert fresh_db.scalar("SELECT COUNT(*) FROM ps_product_lang") == before
    assert fresh_db.scalar("SELECT COUNT(*) FROM ps_product_lang WHERE id_product > 9223372036854775807 "
                           "OR id_shop > 9223372036854775807 OR id_lang > 9223372036854775807") == 0


# --- translate ---

def translated(row):
    return {f: f"[pl] {row[f]}" for f in UPDATABLE}


def put_source(database, product, **overrides):
    texts = full_row(product) | {
        "description": "<ul><li>Bawełna &amp; len</li><li><a href=\"https://example.test/a?b=1&amp;c=2\">"
                       "Więcej</a></li></ul>",
        "meta_title": "Kubek \"Classic\" 😀",
    } | overrides
    put_row(database, product, **texts)
    return texts


def test_translate_sends_the_prompt_and_answers_the_translated_row(client, fresh_db, api):
    product = new_product()
    source = put_source(fresh_db, product)
    result = translated(source)
    api.reply(completed([tagged(result)]))
    r = client.translate(product)
    assert r.status_code == 200, r.text
    body = json.loads(r.text, object_pairs_hook=list)
    assert [k for k, _ in body] == COLUMNS
    assert dict(body) == {"product_id": product, "shop_id": 1, "lang_id": EN,
                          **source, **result}
    [req] = api.recorded()
    assert req.problems == []
    assert req.path == "/v1/responses"
    assert req.headers["authorization"] == f"Bearer {API_KEY}"
    assert "openai-organization" not in req.headers and "openai-project" not in req.headers
    assert req.json() == {"model": "gpt-4.1-mini", "input": expected_prompt("pl", source)}
    # Nothing is saved.
    assert {c: stored(fresh_db, product)[c] for c in TEXT_COLUMNS} == source
    assert stored(fresh_db, product, lang=PL) is None
    assert API_KEY not in r.text


def test_translate_of_empty_texts_sends_empty_tag_pairs(client, fresh_db, api):
    product = new_product()
    put_row(fresh_db, product, link_rewrite="", name="")
    empty = {f: "" for f in UPDATABLE}
    api.reply(completed([tagged(empty)]))
    r = client.translate(product)
    assert r.status_code == 200, r.text
    assert r.json() == {"product_id": product, "shop_id": 1, "lang_id": EN, **{c: "" for c in TEXT_COLUMNS}}
    [req] = api.recorded()
    assert req.input == expected_prompt("pl", empty)
    assert req.input.endswith("<translation_of_product_usage></translation_of_product_usage>")


def split_answer(result):
    text = "Here you go:\n" + tagged(result) + "\nDone."
    third = len(text) // 3
    # Cut inside the tags on purpose: the parts only make sense joined.
    return [reasoning_item(), [text[:third], Part("refusal", {"refusal": "ignored"}), text[third:2 * third]],
            [text[2 * third:]]]


def test_translate_joins_the_output_parts_and_items(client, fresh_db, api):
    product = new_product()
    result = translated(put_source(fresh_db, product))
    api.reply(completed(*split_answer(result)))
    r = client.translate(product)
    assert r.status_code == 200, r.text
    assert {f: r.json()[f] for f in UPDATABLE} == result


def test_translate_ignores_surrounding_text_and_takes_the_first_of_repeated_pairs(client, fresh_db, api):
    product = new_product()
    result = translated(put_source(fresh_db, product))
    later = {f: "second" for f in UPDATABLE}
    order = list(reversed(UPDATABLE))
    api.reply(completed([f"Sure! {tagged(result, order)}\n\nAgain: {tagged(later)} Bye",
                         f"<{TAGS['name']}>third</{TAGS['name']}>"]))
    r = client.translate(product)
    assert r.status_code == 200, r.text
    assert {f: r.json()[f] for f in UPDATABLE} == result


def test_translate_keeps_translated_texts_untrimmed_and_unchecked(client, fresh_db, api):
    product = new_product()
    put_source(fresh_db, product)
    result = {f: f"  {f} <unclosed & \n" for f in UPDATABLE}
    api.reply(completed([tagged(result)]))
    r = client.translate(product)
    assert r.status_code == 200, r.text
    assert {f: r.json()[f] for f in UPDATABLE} == result


@pytest.mark.parametrize("missing", UPDATABLE)
def test_translate_fails_when_a_tag_pair_is_missing(client, fresh_db, api, missing):
    product = new_product()
    result = translated(put_source(fresh_db, product))
    text = tagged(result)
    # Only the end tag is dropped: the start tag alone does not count.
    api.reply(completed([text.replace(f"</{TAGS[missing]}>", "")]))
    assert_error(client.translate(product), 503, fresh_db, "err_openai_bad_output")


def test_translate_fails_when_the_end_tag_comes_only_before_the_start_tag(client, fresh_db, api):
    product = new_product()
    result = translated(put_source(fresh_db, product))
    tag = TAGS["usage"]
    answer = tagged(result).replace(f"<{tag}>{result['usage']}</{tag}>", f"</{tag}><{tag}>x")
    api.reply(completed([answer]))
    assert_error(client.translate(product), 503, fresh_db, "err_openai_bad_output")


def test_translate_fails_without_any_output_text(client, fresh_db, api):
    product = new_product()
    put_source(fresh_db, product)
    api.reply(completed())
    assert_error(client.translate(product), 503, fresh_db, "err_openai_bad_output")
    api.reply(completed([Part("refusal", {"refusal": "I can't help with that."})]))
    assert_error(client.translate(product), 503, fresh_db, "err_openai_bad_output")


@pytest.mark.parametrize("reply", [
    pytest.param(lambda result: incomplete([tagged(result)]), id="incomplete"),
    pytest.param(lambda result: http_error(401), id="401"),
    pytest.param(lambda result: http_error(429), id="429"),
    pytest.param(lambda result: http_error(500), id="500"),
    pytest.param(lambda result: malformed(), id="malformed"),
])
def test_translate_fails_when_the_api_fails(client, fresh_db, api, reply):
    product = new_product()
    result = translated(put_source(fresh_db, product))
    api.reply(reply(result))
    r = client.translate(product)
    assert_error(r, 503, fresh_db, "err_openai_response_fail")
    assert len(api.recorded()) == 1  # no retry
    assert API_KEY not in r.text


def test_translate_fails_when_the_api_never_answers(client, fresh_db, api):
    product = new_product()
    put_source(fresh_db, product)
    # The stand-in reads the request, stays silent, then drops the connection.
    api.reply(silent(3))
    started = time.monotonic()
    r = client.translate(product)
    elapsed = time.monotonic() - started
    assert_error(r, 503, fresh_db, "err_openai_response_fail")
    assert 2.5 <= elapsed < 120
    assert len(api.recorded()) == 1


def test_translate_of_a_missing_source_row_never_calls_the_api(client, fresh_db, api):
    product = new_product()
    put_source(fresh_db, product)
    assert_error(client.translate(product, source=PL, target=EN), 500, fresh_db,
                 "err_internal_server_error")
    assert_error(client.translate(new_product()), 500, fresh_db, "err_internal_server_error")
    assert api.recorded() == []


def test_translate_into_an_unknown_or_deleted_language_never_calls_the_api(client, fresh_db, api):
    product = new_product()
    put_source(fresh_db, product)
    assert_error(client.translate(product, target=999), 500, fresh_db, "err_internal_server_error")
    fresh_db.execute(
        "INSERT INTO orvane_language (id, created_at, deleted_at, name, iso_code, lang_code, date_format, "
        "date_format_short, rtl, is_default, active, flag) VALUES (77, NOW(3), NOW(3), 'Deutsch', 'de', "
        "'de-DE', 'd.m.Y H:i:s', 'd.m.Y', 0, 0, 1, 'DE') ON DUPLICATE KEY UPDATE id = id")
    assert_error(client.translate(product, target=77), 500, fresh_db, "err_internal_server_error")
    assert api.recorded() == []


@pytest.mark.parametrize("target, iso", [(EN, "en"), (0, "en"), (PL, "pl")])
def test_translate_names_the_target_language_by_its_iso_code(client, fresh_db, api, target, iso):
    product = new_product()
    source = put_source(fresh_db, product)
    api.reply(completed([tagged(translated(source))]))
    assert client.translate(product, target=target).status_code == 200
    [req] = api.recorded()
    assert req.input == expected_prompt(iso, source)


def test_translate_reads_the_source_in_its_own_language_and_shop(client, fresh_db, api):
    product = new_product()
    put_source(fresh_db, product)
    polish = full_row(product) | {"name": "Kubek", "description": "<p>Opis</p>"}
    put_row(fresh_db, product, shop=4, lang=PL, **polish)
    api.reply(completed([tagged(translated(polish))]))
    r = client.request("GET", TRANSLATE, tkey(product, source=PL, target=EN, shop=4))
    assert r.status_code == 200, r.text
    assert (r.json()["shop_id"], r.json()["lang_id"], r.json()["name"]) == (4, PL, "[pl] Kubek")
    assert api.recorded()[0].input == expected_prompt("en", polish)


@pytest.mark.parametrize("name", ["productID", "productShopID", "productFromLangID", "productToLangID"])
@pytest.mark.parametrize("value", [None, "", "x", "-1", "2.0"])
def test_translate_refuses_a_query_value_that_is_no_id(client, fresh_db, api, name, value):
    product = new_product()
    put_source(fresh_db, product)
    params = {k: v for k, v in tkey(product).items() if k != name}
    if value is not None:
        params[name] = value
    assert_error(client.request("GET", TRANSLATE, params), 400, fresh_db, "err_bad_attribute")
    assert api.recorded() == []


# --- other OpenAI settings ---

def test_organisation_project_and_a_base_address_with_a_trailing_slash(fresh_db, tmp_path_factory):
    standin = OpenAIStandIn(API_KEY, organization="org-e2e", project="proj_e2e",
                            base_path="/proxy/openai/v1").start()
    s = start(tmp_path_factory, fresh_db, "products-org", OPENAI_API_KEY=API_KEY,
              OPENAI_BASE_URL=standin.base_url + "/", OPENAI_ORG_ID="org-e2e",
              OPENAI_PROJECT_ID="proj_e2e")
    try:
        c = Client(s, sign_in(s, fresh_db))
        product = new_product()
        source = put_source(fresh_db, product)
        standin.reply(completed([tagged(translated(source))]))
        r = c.translate(product)
        assert r.status_code == 200, r.text
        [req] = standin.recorded()
        assert req.problems == []
        assert req.path == "/proxy/openai/v1/responses"
        assert (req.headers["openai-organization"], req.headers["openai-project"]) == ("org-e2e", "proj_e2e")
    finally:
        assert s.stop() == 0
        standin.stop()
    assert API_KEY not in s.stdout() + s.stderr()


def test_without_a_key_every_translation_fails(fresh_db, tmp_path_factory):
    standin = OpenAIStandIn(API_KEY).start()
    s = start(tmp_path_factory, fresh_db, "products-nokey", OPENAI_API_KEY=None,
              OPENAI_BASE_URL=standin.base_url)
    try:
        c = Client(s, sign_in(s, fresh_db))
        product = new_product()
        source = put_source(fresh_db, product)
        standin.reply(completed([tagged(translated(source))]))
        assert_error(c.translate(product), 503, fresh_db, "err_openai_response_fail")
        [req] = standin.recorded()
        assert "authorization" not in req.headers
        # The rest of the service works as usual.
        assert c.get(product).status_code == 200
    finally:
        assert s.stop() == 0
        standin.stop()
