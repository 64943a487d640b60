"""The product search below /api/v1/restricted/product-description against the real MariaDB: a
page of the rows of one shop and language whose name contains the query, in id_product order,
with the number of all matches; the name matched by the column's collation with %, _, \\ and !
taken literally; the limit and offset bounds; the required ids; and the guard in front."""

import json
import random

import pytest
import requests

from test_product_descriptions import assert_error, sign_in, start

SEARCH = "/api/v1/restricted/product-description/search-product-descriptions"
EN, PL = 1, 2

GENERIC = ["Kubek", "kubek", "KUBEK", "Talerz", "Miska"]
# Names whose wildcard characters a LIKE pattern would take as wildcards unless escaped, each
# beside a name that such a wildcard (or a backslash taken as the escape) would match as well.
SPECIAL = ["50% off mug", "50 percent off mug", "a_b plate", "axb plate", "back\\slash bowl",
           "backslash bowl", "Wow! deal", "Wow!_deal", "100%_pure", "100 pure"]
# Accented names, where the column's collation decides what matches.
ACCENTED = ["Różowy kubek", "Rozowy talerz", "RÓŻOWA MISKA"]


def build_rows():
    """(product, shop, lang, name) for 155 rows over two shops and two languages; product ids
    are spread and never in insertion order, so only ORDER BY gives id order."""
    rows = []
    sizes = {(1, EN): 110, (1, PL): 20, (2, EN): 15, (2, PL): 10}
    for (shop, lang), size in sizes.items():
        names = [f"{GENERIC[i % len(GENERIC)]} {i:03} s{shop}l{lang}" for i in range(size)]
        if (shop, lang) == (1, EN):
            names[-len(SPECIAL):] = SPECIAL
        if (shop, lang) == (1, PL):
            names[-len(ACCENTED):] = ACCENTED
        ids = random.Random(shop * 10 + lang).sample(range(1, 100000), size)
        rows += [(product, shop, lang, name) for product, name in zip(ids, names)]
    random.Random(5).shuffle(rows)
    return rows


ROWS = build_rows()


def expected(shop, lang, contains=None):
    """The rows of a shop and language whose name holds `contains` ignoring ASCII case, in id
    order, as the endpoint lists them (only for queries where accents play no part)."""
    return [{"product_id": p, "shop_id": s, "lang_id": lang, "name": n}
            for p, s, l, n in sorted(ROWS)
            if s == shop and l == lang and (contains is None or contains.lower() in n.lower())]


def insert_rows(database, rows):
    with database.instance.admin(database.name) as conn, conn.cursor() as cur:
        cur.executemany(
            "INSERT INTO ps_product_lang (id_product, id_shop, id_lang, link_rewrite, name) "
            "VALUES (%s, %s, %s, CONCAT('product-', %s), %s)",
            [(p, s, l, p, n) for p, s, l, n in rows])


class Client:
    def __init__(self, server, token):
        self.server = server
        self.token = token

    def search(self, shop=1, lang=EN, headers=None, **params):
        query = {"productShopID": str(shop), "productLangID": str(lang), **params}
        query = {k: v for k, v in query.items() if v is not None}
        return requests.get(self.server.url(SEARCH), params=query, timeout=30,
                            headers={"Authorization": f"Bearer {self.token}", **(headers or {})})

    def ok(self, **kwargs):
        r = self.search(**kwargs)
        assert r.status_code == 200, r.text
        return r.json()


@pytest.fixture(scope="module")
def server(fresh_db, tmp_path_factory):
    insert_rows(fresh_db, ROWS)
    s = start(tmp_path_factory, fresh_db, "search")
    yield s
    assert s.stop() == 0


@pytest.fixture(scope="module")
def client(server, fresh_db):
    return Client(server, sign_in(server, fresh_db))


# --- paging, count and order ---

@pytest.mark.parametrize("shop, lang", [(1, EN), (1, PL), (2, EN), (2, PL)])
def test_pages_cover_every_row_of_the_shop_and_language_once_in_id_order(client, shop, lang):
    want = expected(shop, lang)
    got = []
    for offset in range(0, len(want) + 7, 7):
        page = client.ok(shop=shop, lang=lang, limit="7", offset=str(offset))
        assert page["count"] == len(want)
        assert len(page["items"]) == min(7, max(0, len(want) - offset))
        got += page["items"]
    assert got == want


def test_the_answer_lists_the_four_members_in_order_then_the_count(client):
    r = client.search(shop=2, lang=PL, limit="1")
    assert r.headers["content-type"] == "application/json; charset=utf-8"
    body = json.loads(r.text, object_pairs_hook=list)
    first = expected(2, PL)[0]
    assert body == [("items", [[("product_id", first["product_id"]), ("shop_id", 2),
                                ("lang_id", PL), ("name", first["name"])]]),
                    ("count", 10)]


@pytest.mark.parametrize("params", [{}, {"limit": "", "offset": ""}, {"query": ""}],
                         ids=["absent", "empty", "empty query"])
def test_without_limit_and_offset_the_first_twenty_rows(client, params):
    assert client.ok(**params) == {"items": expected(1, EN)[:20], "count": 110}


def test_count_is_all_matches_whatever_the_page(client):
    want = expected(1, EN, "kubek")
    assert len(want) > 40
    assert client.ok(query="kubek", limit="5") == {"items": want[:5], "count": len(want)}
    assert client.ok(query="kubek", limit="5", offset="40") == {"items": want[40:45],
                                                                 "count": len(want)}
    assert client.ok(query="kubek", offset=str(len(want) - 1)) == {"items": want[-1:],
                                                                    "count": len(want)}
    assert client.ok(query="kubek", offset=str(len(want))) == {"items": [], "count": len(want)}
    assert client.ok(query="kubek", offset="9223372036854775807") == {"items": [],
                                                                       "count": len(want)}


def test_a_shop_or_language_without_rows_or_a_query_without_match_finds_nothing(client):
    assert client.ok(shop=3) == {"items": [], "count": 0}
    assert client.ok(lang=9) == {"items": [], "count": 0}
    assert client.ok(query="no such product") == {"items": [], "count": 0}
    # Longer than the column: it cannot be contained, and is no error either.
    assert client.ok(query="k" * 300) == {"items": [], "count": 0}


def test_a_query_that_is_not_utf8_finds_nothing(client):
    # No valid name contains such bytes; they must not be cut off into a shorter pattern either.
    for raw in ["ubek%FF", "%FFubek", "ubek%C5", "ubek%00"]:
        r = requests.get(f"{client.server.url(SEARCH)}?productShopID=1&productLangID=1&query={raw}",
                         headers={"Authorization": f"Bearer {client.token}"}, timeout=30)
        assert r.status_code == 200, raw
        assert r.json() == {"items": [], "count": 0}, raw


# --- what matches ---

@pytest.mark.parametrize("query", ["kubek", "KUBEK", "kUbEk", "ubek 01", "Talerz 00", "MISKA",
                                   " ", "s1l1", "s2l1", "mug"])
@pytest.mark.parametrize("shop, lang", [(1, EN), (2, EN)])
def test_names_containing_the_query_in_any_case(client, shop, lang, query):
    want = expected(shop, lang, query)
    assert client.ok(shop=shop, lang=lang, query=query, limit="100") == {"items": want[:100],
                                                                         "count": len(want)}


@pytest.mark.parametrize("query, names", [
    ("50%", ["50% off mug"]),
    ("%", ["50% off mug", "100%_pure"]),
    ("%_", ["100%_pure"]),
    ("_", ["a_b plate", "Wow!_deal", "100%_pure"]),
    ("a_b", ["a_b plate"]),
    ("\\", ["back\\slash bowl"]),
    ("k\\s", ["back\\slash bowl"]),
    ("wow!", ["Wow! deal", "Wow!_deal"]),
    ("!_", ["Wow!_deal"]),
    ("!%", []),
])
def test_wildcards_backslash_and_the_escape_character_match_only_themselves(client, query, names):
    page = client.ok(query=query)
    assert sorted(item["name"] for item in page["items"]) == sorted(names)
    assert page["count"] == len(names)
    assert page["items"] == expected(1, EN, query)


# utf8mb4_unicode_ci, the stand-in's collation, compares letters without case and accents.
@pytest.mark.parametrize("query, names", [
    ("Różowy", ["Różowy kubek", "Rozowy talerz"]),
    ("ROZOW", ["Różowy kubek", "Rozowy talerz", "RÓŻOWA MISKA"]),
    ("óŻ", ["Różowy kubek", "Rozowy talerz", "RÓŻOWA MISKA"]),
    ("owa m", ["RÓŻOWA MISKA"]),
])
def test_accents_and_case_match_by_the_columns_unicode_collation(client, query, names):
    page = client.ok(lang=PL, query=query)
    assert [item["name"] for item in page["items"]] == [
        row["name"] for row in expected(1, PL) if row["name"] in names]
    assert page["count"] == len(names)


def test_a_binary_collation_of_the_name_column_matches_case_and_accents_exactly(
        fresh_database, tmp_path_factory):
    database = fresh_database("search_bin")
    database.execute("ALTER TABLE ps_product_lang MODIFY name VARCHAR(128) "
                     "CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL")
    names = ["Kubek", "kubek", "KUBEK", "Różowy", "Rozowy"]
    insert_rows(database, [(i + 1, 1, EN, n) for i, n in enumerate(names)])
    s = start(tmp_path_factory, database, "search-bin")
    try:
        c = Client(s, sign_in(s, database))
        for query, want in [("kubek", ["kubek"]), ("KUB", ["KUBEK"]), ("ub", ["Kubek", "kubek"]),
                            ("Roz", ["Rozowy"]), ("Róż", ["Różowy"]), ("RÓŻ", [])]:
            page = c.ok(query=query)
            assert [item["name"] for item in page["items"]] == want, query
            assert page["count"] == len(want), query
    finally:
        assert s.stop() == 0


def test_the_order_comes_from_the_query_not_from_how_rows_are_stored(
        fresh_database, tmp_path_factory):
    # Without any key the table is read in insertion order, which here is not id order.
    database = fresh_database("search_order")
    database.execute("ALTER TABLE ps_product_lang DROP PRIMARY KEY, DROP KEY id_lang, "
                     "DROP KEY name, DROP KEY idx_product_lang_shop_lang")
    rows = [(p, 1, EN, f"Kubek {p}") for p in random.Random(3).sample(range(1, 1000), 30)]
    insert_rows(database, rows)
    s = start(tmp_path_factory, database, "search-order")
    try:
        c = Client(s, sign_in(s, database))
        ids = sorted(p for p, *_ in rows)
        for params in [{}, {"query": "kubek"}, {"offset": "10", "limit": "5"}]:
            page = c.ok(**params)
            offset, limit = int(params.get("offset", 0)), int(params.get("limit", 20))
            assert [item["product_id"] for item in page["items"]] == ids[offset:offset + limit]
            assert page["count"] == 30
    finally:
        assert s.stop() == 0


# --- refused values ---

@pytest.mark.parametrize("params", [
    {"limit": "0"}, {"limit": "101"}, {"limit": "abc"}, {"limit": "-1"}, {"limit": "1.5"},
    {"limit": " 5"}, {"limit": "99999999999999999999"},
    {"offset": "-1"}, {"offset": "abc"}, {"offset": "1e3"}, {"offset": "9223372036854775808"},
    {"productShopID": None}, {"productLangID": None}, {"productShopID": ""}, {"productLangID": ""},
    {"productShopID": "-1"}, {"productLangID": "-2"}, {"productShopID": "x"},
    {"productLangID": "1 "},
], ids=lambda p: "&".join(f"{k}={v}" for k, v in p.items()))
def test_bad_values_are_refused_as_bad_attributes(client, fresh_db, params):
    assert_error(client.search(**params), 400, fresh_db, "err_bad_attribute")
    assert_error(client.search(headers={"Accept-Language": "pl"}, **params), 400, fresh_db,
                 "err_bad_attribute", iso="pl")


@pytest.mark.parametrize("limit, size", [("1", 1), ("+1", 1), ("100", 100), ("0100", 100)])
def test_limit_from_one_to_a_hundred(client, limit, size):
    assert client.ok(limit=limit) == {"items": expected(1, EN)[:size], "count": 110}


def test_ids_read_like_the_other_product_endpoints(client):
    assert client.ok(shop="+0001", lang="+02", limit="100") == {
        "items": expected(1, PL), "count": 20}


# --- the guard ---

def test_the_search_needs_a_signed_in_user(server):
    params = {"productShopID": "1", "productLangID": "1"}
    r = requests.get(server.url(SEARCH), params=params, timeout=15)
    assert r.status_code == 401
    assert r.json() == {"error": "authorization token required"}
    r = requests.get(server.url(SEARCH), params=params, timeout=15,
                     headers={"Authorization": "Bearer not-a-token"})
    assert r.status_code == 401
    assert r.json() == {"error": "invalid or expired token"}
    # The guard answers before the query is read.
    r = requests.get(server.url(SEARCH), params={"limit": "abc"}, timeout=15)
    assert r.status_code == 401
