"""The catalogue's status per language against the real MariaDB: every field's state from the
rows and the provenance records (inserted here as the jobs would store them), each language's
summary, the filters (missing, stale, unreviewed in a language) and the name search, paging (by
offset, and after the last id read), and products without a row in the listed language; the
field limits from the table's columns; a save over a limit refused with a 400 that names the
field and writes nothing; and the friendly URL of a row a save or an accepted proposal inserts,
while an existing row keeps its own."""

import hashlib
import itertools

import pytest
import requests

from test_product_descriptions import message, start
from test_translation_jobs import add_account, sign_in
from test_translation_proposals import new_job, propose

BASE = "/api/v1/restricted/product-description"
STATUS = BASE + "/catalogue-status"
LIMITS = BASE + "/field-limits"
SAVE = BASE + "/save-product-description"
ACCEPT = "/api/v1/restricted/translation-jobs/proposals/accept"
EN, PL, DE = 1, 2, 3
FIELDS = ["description", "description_short", "meta_description", "meta_title", "name",
          "available_now", "available_later", "usage"]
STATES = ["missing", "stale", "machine", "edited", "reviewed", "present"]
MODEL = "gpt-stand-in"

# Shops and products of their own for each test, so that listings see only their fixture.
_shops = itertools.count(101)
_products = itertools.count(40001)


def digest(text):
    return hashlib.sha256((text or "").encode()).hexdigest()


def texts(prefix, **overrides):
    """All eight texts of a row, each one non-empty unless overridden."""
    out = {f: f"{prefix} {f}" for f in FIELDS}
    out["description"] = f"<p>{prefix} description</p>"
    out.update(overrides)
    return out


def put_row(database, shop, product, lang, values, link="kept-link"):
    columns = ", ".join(f"`{c}`" for c in values)
    marks = ", ".join(["%s"] * len(values))
    database.execute(f"INSERT INTO ps_product_lang (id_product, id_shop, id_lang, link_rewrite, "
                     f"{columns}) VALUES (%s, %s, %s, %s, {marks})",
                     (product, shop, lang, link, *values.values()))


def set_text(database, shop, product, lang, field, text):
    database.execute(f"UPDATE ps_product_lang SET `{field}` = %s WHERE id_product = %s AND "
                     "id_shop = %s AND id_lang = %s", (text, product, shop, lang))


def job_row(database, shop, source=EN):
    with database.connect() as conn, conn.cursor() as cur:
        cur.execute("INSERT INTO orvane_translation_jobs (created_by, shop_id, source_lang_id, "
                    "target_lang_ids, fields, state) VALUES (1, %s, %s, '2,3', 'name', 'done')",
                    (shop, source))
        return cur.lastrowid


def record(database, shop, product, lang, field, *, source, written, job, reviewed_by=None):
    """A provenance record of a machine's text `written` (None: a record from before the target
    digest was kept) made from the source text `source` by `job` (None: unknown)."""
    database.execute(
        "INSERT INTO orvane_translation_provenance (product_id, shop_id, lang_id, field, "
        "source_digest, target_digest, model, job_id, reviewed_by) VALUES "
        "(%s, %s, %s, %s, %s, %s, %s, %s, %s)",
        (product, shop, lang, field, digest(source), None if written is None else digest(written),
         MODEL, job, reviewed_by))


class Client:
    def __init__(self, server, token, user):
        self.server = server
        self.user = user
        self.headers = {"Authorization": f"Bearer {token}"}

    def status(self, shop, lang=PL, expect=200, **params):
        r = requests.get(self.server.url(STATUS), timeout=30, headers=self.headers,
                         params={"productShopID": str(shop), "productLangID": str(lang),
                                 **{k: str(v) for k, v in params.items()}})
        assert r.status_code == expect, r.text
        return r.json()

    def save(self, shop, product, lang, body):
        return requests.post(self.server.url(SAVE), json=body, headers=self.headers, timeout=30,
                             params={"productID": str(product), "productShopID": str(shop),
                                     "productLangID": str(lang)})


@pytest.fixture(scope="module")
def server(fresh_db, tmp_path_factory):
    fresh_db.execute("INSERT INTO orvane_language (id, name, iso_code, lang_code, date_format, "
                     "date_format_short, active, flag) VALUES (3, 'Deutsch', 'de', 'de-DE', "
                     "'d.m.Y', 'd.m.Y', 1, 'de')")
    s = start(tmp_path_factory, fresh_db, "catalogue")
    yield s
    assert s.stop() == 0


@pytest.fixture(scope="module")
def client(server, fresh_db):
    email, user = add_account(fresh_db)
    return Client(server, sign_in(server, email), user)


def by_product(answer):
    return {item["product_id"]: item for item in answer["items"]}


def language(item, lang):
    return next(entry for entry in item["languages"] if entry["lang_id"] == lang)


# --- states ---

# Each field of the Polish row of one product, set up to be in one state; the English row is the
# source of the job that made the records.
STATE_CASES = {
    # field: (expected state, Polish text, record or None)
    "description": ("missing", "", None),
    "description_short": ("present", "Krótki opis", None),
    "meta_description": ("machine", "Opis meta", {"written": "Opis meta"}),
    "meta_title": ("reviewed", "Tytuł", {"written": "Tytuł", "reviewed": True}),
    "name": ("edited", "Kubek poprawiony", {"written": "Kubek", "reviewed": True}),
    "available_now": ("stale", "Dostępny", {"written": "Dostępny", "source": "old source"}),
    # A record from before the target digest was kept cannot tell an edit.
    "available_later": ("machine", "Później inaczej", {"written": None}),
    # A record without its job has no known source, so it is never stale.
    "usage": ("machine", "Użycie", {"written": "Użycie", "source": "other", "no_job": True}),
}


def test_every_field_gets_its_state_and_each_language_a_summary(client, fresh_db):
    shop = next(_shops)
    product = next(_products)
    source = texts("Mug")
    put_row(fresh_db, shop, product, EN, source)
    put_row(fresh_db, shop, product, PL, {f: text for f, (_, text, _) in STATE_CASES.items()})
    job = job_row(fresh_db, shop)
    for field, (_, text, rec) in STATE_CASES.items():
        if rec is None:
            continue
        record(fresh_db, shop, product, PL, field, source=rec.get("source", source[field]),
               written=rec["written"], job=None if rec.get("no_job") else job,
               reviewed_by=client.user if rec.get("reviewed") else None)

    answer = client.status(shop)
    assert answer["count"] == 1
    assert [(l["id"], l["iso_code"]) for l in answer["languages"]] == [(1, "en"), (2, "pl"),
                                                                        (3, "de")]
    item = answer["items"][0]
    assert (item["product_id"], item["name"], item["name_lang_id"]) == (product,
                                                                        "Kubek poprawiony", PL)
    assert [l["lang_id"] for l in item["languages"]] == [EN, PL, DE]
    pl = language(item, PL)
    assert pl["fields"] == {f: state for f, (state, _, _) in STATE_CASES.items()}
    assert list(pl["fields"]) == FIELDS
    assert pl["state"] == "missing"
    assert pl["counts"] == {"missing": 1, "stale": 1, "machine": 3, "edited": 1, "reviewed": 1,
                            "present": 1}
    assert list(pl["counts"]) == STATES
    # No German row: every field missing. The source row: written by people.
    assert language(item, DE)["fields"] == {f: "missing" for f in FIELDS}
    assert language(item, EN) == {"lang_id": EN, "state": "present",
                                  "counts": {**{s: 0 for s in STATES}, "present": 8},
                                  "fields": {f: "present" for f in FIELDS}}

    # The source changes: the machine's texts made from it go stale; a fix of the source back
    # makes them current again.
    set_text(fresh_db, shop, product, EN, "meta_description", "a new source")
    assert language(client.status(shop)["items"][0], PL)["fields"]["meta_description"] == "stale"
    set_text(fresh_db, shop, product, EN, "meta_description", source["meta_description"])
    assert language(client.status(shop)["items"][0], PL)["fields"]["meta_description"] == "machine"


def test_products_without_a_row_in_the_listed_language_appear_with_a_name_from_another(
        client, fresh_db):
    shop = next(_shops)
    only_de, only_en, both = next(_products), next(_products), next(_products)
    put_row(fresh_db, shop, only_de, DE, texts("Tasse"))
    put_row(fresh_db, shop, only_en, EN, texts("Cup"))
    put_row(fresh_db, shop, both, EN, texts("Plate"))
    put_row(fresh_db, shop, both, PL, texts("Talerz", name=""))
    # A product of another shop is not listed here.
    put_row(fresh_db, next(_shops), next(_products), PL, texts("Obcy"))

    items = by_product(client.status(shop))
    assert sorted(items) == [only_de, only_en, both]
    names = {p: (items[p]["name"], items[p]["name_lang_id"]) for p in items}
    # The listed language's name, else the default language's (English), else any.
    assert names == {only_de: ("Tasse name", DE), only_en: ("Cup name", EN),
                     both: ("Plate name", EN)}
    assert language(items[only_de], PL)["counts"]["missing"] == 8
    assert language(items[both], PL)["fields"]["name"] == "missing"


# --- filters and search ---

@pytest.fixture(scope="module")
def filter_shop(fresh_db, client):
    """A shop whose products each stand for one situation in Polish."""
    shop = next(_shops)
    job = job_row(fresh_db, shop)
    made = {}
    for key in ["clean", "no_row", "machine", "stale", "edited", "empty_and_stale", "only_de"]:
        product = next(_products)
        made[key] = product
        if key == "only_de":
            put_row(fresh_db, shop, product, DE, texts("Zeta Tasse"))
            continue
        source = texts(f"Src {key}")
        put_row(fresh_db, shop, product, EN, source)
        if key == "no_row":
            continue
        target = texts(f"Cel {key}", **({"usage": ""} if key == "empty_and_stale" else {}))
        put_row(fresh_db, shop, product, PL, target)
        if key == "machine":
            record(fresh_db, shop, product, PL, "name", source=source["name"],
                   written=target["name"], job=job)
        elif key in ("stale", "empty_and_stale"):
            record(fresh_db, shop, product, PL, "name", source="an older source",
                   written=target["name"], job=job, reviewed_by=client.user)
        elif key == "edited":
            record(fresh_db, shop, product, PL, "name", source=source["name"],
                   written="the machine's name", job=job)
    return shop, made


FILTER_CASES = [
    ("no filter", {}, ["clean", "no_row", "machine", "stale", "edited", "empty_and_stale",
                       "only_de"]),
    ("missing in Polish", {"missingLangID": PL}, ["no_row", "empty_and_stale", "only_de"]),
    ("stale in Polish", {"staleLangID": PL}, ["stale", "empty_and_stale"]),
    ("unreviewed in Polish", {"unreviewedLangID": PL}, ["machine"]),
    ("missing and stale", {"missingLangID": PL, "staleLangID": PL}, ["empty_and_stale"]),
    ("missing in German", {"missingLangID": DE}, ["clean", "no_row", "machine", "stale", "edited",
                                                  "empty_and_stale"]),
    ("nothing stale in English", {"staleLangID": EN}, []),
    ("empty filter values are no filter", {"missingLangID": "", "staleLangID": ""},
     ["clean", "no_row", "machine", "stale", "edited", "empty_and_stale", "only_de"]),
    ("a name in any language", {"query": "tasse"}, ["only_de"]),
    ("a name in the source only", {"query": "Src no_row"}, ["no_row"]),
    ("search and filter", {"query": "stale", "missingLangID": PL}, ["empty_and_stale"]),
    ("LIKE characters match themselves", {"query": "%"}, []),
    ("one product", {"productID": "no_row"}, ["no_row"]),
    ("one product, filtered out", {"productID": "clean", "missingLangID": PL}, []),
    ("a product of no row in the shop", {"productID": 1}, []),
]


@pytest.mark.parametrize("params, expected", [c[1:] for c in FILTER_CASES],
                         ids=[c[0] for c in FILTER_CASES])
def test_filters_and_search_keep_the_products_in_that_state(client, filter_shop, params,
                                                            expected):
    shop, made = filter_shop
    if isinstance(params.get("productID"), str):
        params = {**params, "productID": made[params["productID"]]}
    answer = client.status(shop, limit=100, **params)
    assert answer["count"] == len(expected)
    assert [item["product_id"] for item in answer["items"]] == sorted(made[k] for k in expected)
    # The filters agree with the states the listing tells.
    state_of = {"missingLangID": "missing", "staleLangID": "stale", "unreviewedLangID": "machine"}
    for name, lang in params.items():
        if name not in state_of or lang == "":
            continue
        for item in answer["items"]:
            assert language(item, lang)["counts"][state_of[name]] > 0, item


def test_pages_follow_the_product_order(client, fresh_db):
    shop = next(_shops)
    products = [next(_products) for _ in range(5)]
    for p in reversed(products):
        put_row(fresh_db, shop, p, EN if p % 2 else DE, texts(f"P{p}"))
    seen = []
    for offset in range(0, 8, 2):
        answer = client.status(shop, limit=2, offset=offset)
        assert answer["count"] == 5
        seen.append([item["product_id"] for item in answer["items"]])
    assert seen == [products[0:2], products[2:4], products[4:5], []]


def test_pages_after_the_last_id_read_miss_none_when_products_leave_the_filter(client, fresh_db):
    # Six products missing in Polish; after the first page two of them get their Polish row, as
    # a job's accepted proposals would give it. An offset would now skip two products; the page
    # after the last id read has exactly the next ones.
    shop = next(_shops)
    products = [next(_products) for _ in range(6)]
    for p in products:
        put_row(fresh_db, shop, p, EN, texts(f"P{p}"))
    first = client.status(shop, EN, missingLangID=PL, limit=2)
    assert [item["product_id"] for item in first["items"]] == products[0:2]
    assert first["count"] == 6
    for p in products[0:2]:
        put_row(fresh_db, shop, p, PL, texts(f"P{p} pl"))
    by_offset = client.status(shop, EN, missingLangID=PL, limit=2, offset=2)
    assert [item["product_id"] for item in by_offset["items"]] == products[4:6]
    seen = [item["product_id"] for item in first["items"]]
    for _ in range(len(products)):
        page = client.status(shop, EN, missingLangID=PL, limit=2, afterProductID=seen[-1])
        # The count is of the matches after the id.
        assert page["count"] == len(products) - len(seen)
        if not page["items"]:
            break
        seen += [item["product_id"] for item in page["items"]]
    assert seen == products
    # Zero is before every product; with a search, only the matches after it count.
    assert client.status(shop, EN, afterProductID=0, limit=100)["count"] == 6
    tail = client.status(shop, EN, afterProductID=products[3], query=f"P{products[5]}")
    assert [item["product_id"] for item in tail["items"]] == [products[5]] and tail["count"] == 1


@pytest.mark.parametrize("params", [
    {"productLangID": ""}, {"productShopID": "x"}, {"limit": "0"}, {"limit": "101"},
    {"offset": "-1"}, {"missingLangID": "abc"}, {"staleLangID": "-2"}, {"productID": "1x"},
    {"afterProductID": "-1"}, {"afterProductID": "3.5"},
    # Languages that are not active.
    {"productLangID": "99"}, {"unreviewedLangID": "99"},
], ids=lambda p: ",".join(f"{k}={v}" for k, v in p.items()))
def test_bad_queries_are_refused(client, params):
    r = requests.get(client.server.url(STATUS), headers=client.headers, timeout=30,
                     params={"productShopID": "1", "productLangID": str(PL), **params})
    assert r.status_code == 400, r.text
    assert set(r.json()) == {"error"}


def test_the_status_needs_a_signed_in_user(server):
    r = requests.get(server.url(STATUS), params={"productShopID": "1", "productLangID": "2"},
                     timeout=30)
    assert r.status_code == 401


# --- field limits ---

def test_the_limits_are_the_columns_of_the_shop_table(client):
    r = requests.get(client.server.url(LIMITS), headers=client.headers, timeout=30)
    assert r.status_code == 200, r.text
    text = {"max_characters": 65535, "max_bytes": 65535}
    assert r.json() == {"fields": {
        "description": text, "description_short": text,
        "meta_description": {"max_characters": 512, "max_bytes": None},
        "meta_title": {"max_characters": 128, "max_bytes": None},
        "name": {"max_characters": 128, "max_bytes": None},
        "available_now": {"max_characters": 255, "max_bytes": None},
        "available_later": {"max_characters": 255, "max_bytes": None},
        "usage": text}}
    assert list(r.json()["fields"]) == FIELDS


def row_of(database, shop, product, lang):
    rows = database.query("SELECT * FROM ps_product_lang WHERE id_product = %s AND id_shop = %s "
                          "AND id_lang = %s", (product, shop, lang))
    return rows[0] if rows else None


SIZE_CASES = [
    # (case, body, refused field, length, limit, unit) — refused field None: saved.
    ("name at its limit", {"name": "n" * 128}, None, 0, 0, ""),
    ("name one over", {"name": "n" * 129}, "name", 129, 128, "characters"),
    ("characters, not bytes, of a VARCHAR", {"name": "ł" * 128}, None, 0, 0, ""),
    ("emoji count one each", {"meta_title": "🧦" * 129}, "meta_title", 129, 128, "characters"),
    ("a TEXT column counts bytes", {"description": "<p>" + "ł" * 32765 + "</p>"}, "description",
     65537, 65535, "bytes"),
    ("one field over keeps the others from being saved",
     {"description_short": "<p>kept out</p>", "available_now": "a" * 256}, "available_now", 256,
     255, "characters"),
]


@pytest.mark.parametrize("body, field, length, limit, unit", [c[1:] for c in SIZE_CASES],
                         ids=[c[0] for c in SIZE_CASES])
@pytest.mark.parametrize("row_exists", [True, False], ids=["existing-row", "new-row"])
def test_a_save_over_a_limit_is_refused_naming_the_field(client, fresh_db, body, field, length,
                                                         limit, unit, row_exists):
    shop, product = next(_shops), next(_products)
    if row_exists:
        put_row(fresh_db, shop, product, PL, texts("Stary"))
    before = row_of(fresh_db, shop, product, PL)
    r = client.save(shop, product, PL, body)
    if field is None:
        assert r.status_code == 200, r.text
        after = row_of(fresh_db, shop, product, PL)
        assert {k: after[k] for k in body} == body
        return
    assert r.status_code == 400, r.text
    key = "err_text_too_long" if unit == "characters" else "err_text_too_long_bytes"
    expected = message(fresh_db, f"error.{key}")
    for value in (field, str(length), str(limit)):
        expected = expected.replace("%s", value, 1)
    assert r.json() == {"error": expected, "field": field, "length": length, "limit": limit,
                        "unit": unit}
    # Nothing written: an existing row is as it was, a missing one is not made.
    assert row_of(fresh_db, shop, product, PL) == before


def test_the_refusal_is_in_the_requests_language(client, fresh_db):
    shop, product = next(_shops), next(_products)
    r = requests.post(client.server.url(SAVE), json={"name": "n" * 130}, timeout=30,
                      headers={**client.headers, "Accept-Language": "pl"},
                      params={"productID": str(product), "productShopID": str(shop),
                              "productLangID": str(PL)})
    assert r.status_code == 400, r.text
    expected = message(fresh_db, "error.err_text_too_long", "pl")
    for value in ("name", "130", "128"):
        expected = expected.replace("%s", value, 1)
    assert r.json()["error"] == expected


# --- friendly URLs ---

LINK_CASES = [
    ("Polish name", {"name": "Zażółć gęślą jaźń"}, "zazolc-gesla-jazn"),
    ("German name with punctuation", {"name": "Größe: XL (Übergröße)!"}, "grosse-xl-ubergrosse"),
    ("capped at the column", {"name": "ß" * 100}, "s" * 128),
    ("no name saved: no link", {"description": "<p>Opis</p>"}, ""),
    ("a name of no Latin letters", {"name": "Чай"}, ""),
]


@pytest.mark.parametrize("body, link", [c[1:] for c in LINK_CASES],
                         ids=[c[0] for c in LINK_CASES])
def test_a_new_row_gets_its_link_from_the_name_and_an_existing_row_keeps_its_own(
        client, fresh_db, body, link):
    shop, fresh, existing = next(_shops), next(_products), next(_products)
    put_row(fresh_db, shop, existing, PL, texts("Stary"), link="stary-link")
    for product in (fresh, existing):
        r = client.save(shop, product, PL, body)
        assert r.status_code == 200, r.text
    assert row_of(fresh_db, shop, fresh, PL)["link_rewrite"] == link
    assert row_of(fresh_db, shop, existing, PL)["link_rewrite"] == "stary-link"
    # The link stays no field a client may save.
    r = client.save(shop, existing, PL, {"link_rewrite": "mine"})
    assert r.status_code == 400, r.text
    assert row_of(fresh_db, shop, existing, PL)["link_rewrite"] == "stary-link"


def test_an_accepted_proposal_into_a_missing_row_gets_a_link_and_a_reviewed_record(
        client, fresh_db):
    # The proposal helpers work in shop 1.
    product = next(_products)
    put_row(fresh_db, 1, product, EN, texts("Mug", name="Blue mug"))
    job = new_job(fresh_db, client.user)
    pid = propose(fresh_db, job, product, DE, "name", "Blaue Tasse für Kaffee")
    r = requests.post(client.server.url(ACCEPT), json={"job_id": job, "proposals": [{"id": pid}]},
                      headers=client.headers, timeout=60)
    assert r.status_code == 200, r.text
    assert r.json()["counts"] == {"accepted": 1, "refused": 0}
    assert row_of(fresh_db, 1, product, DE)["link_rewrite"] == "blaue-tasse-fur-kaffee"
    recorded = fresh_db.query("SELECT target_digest, reviewed_by FROM "
                              "orvane_translation_provenance WHERE product_id = %s AND "
                              "shop_id = 1 AND lang_id = %s AND field = 'name'", (product, DE))
    assert recorded == [{"target_digest": digest("Blaue Tasse für Kaffee"),
                         "reviewed_by": client.user}]
    item = by_product(client.status(1, DE, query="Blue mug", limit=100))[product]
    assert language(item, DE)["fields"]["name"] == "reviewed"
    # A person's later change of the text is an edit.
    assert client.save(1, product, DE, {"name": "Blaue Tasse"}).status_code == 200
    item = by_product(client.status(1, DE, query="Blue mug", limit=100))[product]
    assert language(item, DE)["fields"]["name"] == "edited"
    assert row_of(fresh_db, 1, product, DE)["link_rewrite"] == "blaue-tasse-fur-kaffee"
