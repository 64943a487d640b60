"""The language list, the translation map and its reload, against a database holding extra
languages (one with right-to-left script and an update time, one inactive, one deleted), a second
scope and a text that is NULL. Also home of the helpers the other localisation modules share."""

import socket
import time
import zoneinfo

import pytest
import requests

from conftest import launch_server

# --- helpers shared with test_language_middleware, test_settings and test_database_connection ---

LANGUAGE_TABLES = ("orvane_language", "orvane_scopes", "orvane_components", "orvane_translations")

EN_OK = "Operation completed successfully"
PL_OK = "Operacja zakończona pomyślnie"


def add_language(database, lang_id, name, iso, *, active=1, is_default=0, deleted=False, rtl=0,
                 created_at="2024-01-02 03:04:05.000", updated_at=None, flag=None):
    database.execute(
        "INSERT INTO orvane_language (id, created_at, updated_at, deleted_at, name, iso_code, lang_code, "
        "date_format, date_format_short, rtl, is_default, active, flag) "
        "VALUES (%s, %s, %s, %s, %s, %s, %s, 'd.m.Y H:i:s', 'd.m.Y', %s, %s, %s, %s)",
        (lang_id, created_at, updated_at, "2024-05-06 07:08:09" if deleted else None, name, iso,
         f"{iso}-{iso.upper()}", rtl, is_default, active, flag or iso.upper()))


def set_text(database, lang_id, key, data, scope="Backend"):
    """Stores one text the way an operator would: `key` is "component.key" or a bare key of
    component be; the scope and component rows are created when missing."""
    component, _, name = key.partition(".") if "." in key else ("be", "", key)
    database.execute("INSERT IGNORE INTO orvane_scopes (name) VALUES (%s)", (scope,))
    database.execute("INSERT IGNORE INTO orvane_components (name) VALUES (%s)", (component,))
    database.execute(
        "INSERT INTO orvane_translations (lang_id, scope_id, component_id, `key`, data) "
        "SELECT %s, s.id, c.id, %s, %s FROM orvane_scopes s, orvane_components c "
        "WHERE s.name = %s AND c.name = %s ON DUPLICATE KEY UPDATE data = VALUES(data)",
        (lang_id, name, data, scope, component))


def delete_text(database, lang_id, key, scope="Backend"):
    component, _, name = key.partition(".") if "." in key else ("be", "", key)
    return database.execute(
        "DELETE t FROM orvane_translations t JOIN orvane_scopes s ON s.id = t.scope_id "
        "JOIN orvane_components c ON c.id = t.component_id "
        "WHERE t.lang_id = %s AND s.name = %s AND c.name = %s AND t.`key` = %s",
        (lang_id, scope, component, name))


class Snapshot:
    """The four language tables as they are now; `restore` puts every row back, so a test may
    change languages and texts freely."""

    def __init__(self, database):
        self.database = database
        self.rows = {t: database.query(f"SELECT * FROM {t}") for t in LANGUAGE_TABLES}

    def restore(self):
        with self.database.instance.admin(self.database.name) as conn, conn.cursor() as cur:
            cur.execute("SET FOREIGN_KEY_CHECKS = 0")
            for table in reversed(LANGUAGE_TABLES):
                cur.execute(f"DELETE FROM {table}")
            for table in LANGUAGE_TABLES:
                rows = self.rows[table]
                if rows:
                    cols = list(rows[0])
                    cur.executemany(
                        f"INSERT INTO {table} ({', '.join(f'`{c}`' for c in cols)}) "
                        f"VALUES ({', '.join(['%s'] * len(cols))})",
                        [tuple(r[c] for c in cols) for r in rows])
            cur.execute("SET FOREIGN_KEY_CHECKS = 1")


def reload(server):
    r = requests.get(server.url("/api/v1/translations/reload"), timeout=15)
    assert r.status_code == 200, r.text
    return r


def stored_texts(database):
    """What /api/v1/translations should hold for lang_id 0: every row, NULL as ""."""
    out = {}
    for r in database.query(
            "SELECT t.lang_id, s.name AS scope, c.name AS component, t.`key`, t.data "
            "FROM orvane_translations t JOIN orvane_scopes s ON s.id = t.scope_id "
            "JOIN orvane_components c ON c.id = t.component_id"):
        out.setdefault(str(r["lang_id"]), {}).setdefault(r["scope"], {}).setdefault(
            r["component"], {})[r["key"]] = "" if r["data"] is None else r["data"]
    return out


def rfc3339(value, zone):
    """A DATETIME read in `zone` as the server writes it: offset or Z, trailing zeros dropped."""
    aware = value.replace(tzinfo=zoneinfo.ZoneInfo(zone))
    text = aware.strftime("%Y-%m-%dT%H:%M:%S")
    if value.microsecond:
        text += f".{value.microsecond:06d}".rstrip("0")
    minutes = int(aware.utcoffset().total_seconds()) // 60
    if minutes == 0:
        return text + "Z"
    sign = "+" if minutes > 0 else "-"
    return text + f"{sign}{abs(minutes) // 60:02d}:{abs(minutes) % 60:02d}"


# --- this module ---

ZONE = "America/New_York"


@pytest.fixture(scope="module")
def server(fresh_db, tmp_path_factory):
    add_language(fresh_db, 3, "עברית", "he", rtl=1, created_at="2024-07-01 12:00:00.120",
                 updated_at="2025-01-15 08:30:00.000", flag="🇮🇱")
    add_language(fresh_db, 4, "Čeština", "cs", active=0)
    add_language(fresh_db, 5, "Italiano", "it", deleted=True)
    set_text(fresh_db, 3, "message_ok", "הפעולה הושלמה")
    set_text(fresh_db, 5, "message_ok", "Operazione riuscita")
    set_text(fresh_db, 1, "null_text", None)
    set_text(fresh_db, 1, "nav.home", "Home", scope="Storefront")
    set_text(fresh_db, 1, "nav.about", "About us", scope="Storefront")
    set_text(fresh_db, 2, "nav.home", "Start", scope="Storefront")
    s = launch_server(tmp_path_factory.mktemp("languages"), {**fresh_db.env(), "TZ": ZONE})
    yield s
    assert s.stop() == 0


@pytest.fixture(scope="module")
def snapshot(fresh_db, server):
    return Snapshot(fresh_db)


@pytest.fixture
def restore(snapshot, server):
    """For tests that change the tables: every row back and the store reloaded afterwards."""
    yield snapshot.database
    snapshot.restore()
    reload(server)


def get(server, path, **params):
    return requests.get(server.url(path), params=params, timeout=15)


def language_view(row):
    view = {"id": row["id"], "created_at": rfc3339(row["created_at"], ZONE)}
    if row["updated_at"] is not None:
        view["updated_at"] = rfc3339(row["updated_at"], ZONE)
    view.update({
        "name": row["name"], "iso_code": row["iso_code"], "lang_code": row["lang_code"],
        "date_format": row["date_format"], "date_format_short": row["date_format_short"],
        "rtl": bool(row["rtl"]), "is_default": bool(row["is_default"]), "active": bool(row["active"]),
        "flag": row["flag"],
    })
    return view


# --- /api/v1/langs ---

@pytest.mark.parametrize("params, message", [({}, EN_OK), ({"lang_id": "2"}, PL_OK),
                                             ({"lang_id": "3"}, "הפעולה הושלמה")])
def test_langs_lists_active_languages_that_are_not_deleted(server, fresh_db, params, message):
    r = get(server, "/api/v1/langs", **params)
    assert r.status_code == 200
    body = r.json()
    assert list(body) == ["message", "items", "count"]
    assert body["message"] == message
    rows = fresh_db.query("SELECT * FROM orvane_language WHERE id IN (1, 2, 3) ORDER BY id")
    got = sorted(body["items"], key=lambda item: item["id"])
    # Compared as item lists, so the key order of every object counts too.
    assert [list(item.items()) for item in got] == [list(language_view(row).items()) for row in rows]
    assert body["count"] == 3


def test_langs_dates_carry_the_zone_offset_of_their_own_date(server):
    [hebrew] = [item for item in get(server, "/api/v1/langs").json()["items"] if item["id"] == 3]
    # Summer and winter time in the server's zone; the fraction keeps only its significant digits.
    assert hebrew["created_at"] == "2024-07-01T12:00:00.12-04:00"
    assert hebrew["updated_at"] == "2025-01-15T08:30:00-05:00"
    assert "deleted_at" not in hebrew


def test_langs_with_no_active_language_is_an_empty_list(server, restore):
    restore.execute("UPDATE orvane_language SET active = 0")
    r = get(server, "/api/v1/langs")
    assert r.status_code == 200
    # The default language is still found for the message: its lookup ignores the active flag.
    assert r.json() == {"message": EN_OK, "items": [], "count": 0}


# --- /api/v1/translations ---

ALL = object()  # stands for: every stored text


@pytest.mark.parametrize("params, expected", [
    ({}, ALL),
    ({"lang_id": ""}, ALL),
    ({"lang_id": "abc"}, ALL),
    ({"lang_id": "0", "scope": "Nowhere", "components": "nothing"}, ALL),
    ({"lang_id": "1"}, lambda t: {"1": t["1"]}),
    ({"lang_id": "+1"}, lambda t: {"1": t["1"]}),
    ({"lang_id": "1", "components": "be"}, lambda t: {"1": t["1"]}),
    ({"lang_id": "5"}, lambda t: {"5": t["5"]}),  # a deleted language keeps its texts
    ({"lang_id": "1", "scope": "Backend"}, lambda t: {"1": {"Backend": t["1"]["Backend"]}}),
    ({"lang_id": "1", "scope": "Storefront", "components": "nav"},
     lambda t: {"1": {"Storefront": {"nav": {"home": "Home", "about": "About us"}}}}),
    ({"lang_id": "1", "scope": "Backend", "components": "be"},
     lambda t: {"1": {"Backend": {"be": t["1"]["Backend"]["be"]}}}),
])
def test_translations_filter(server, fresh_db, params, expected):
    r = get(server, "/api/v1/translations", **params)
    assert r.status_code == 200
    texts = stored_texts(fresh_db)
    assert r.json() == {"message": "Translations loaded",
                        "items": texts if expected is ALL else expected(texts)}


def test_translations_hold_every_loaded_text_with_null_as_empty(server, fresh_db):
    items = get(server, "/api/v1/translations").json()["items"]
    assert set(items) == {"1", "2", "3", "5"}
    assert items["1"]["Backend"]["be"]["null_text"] == ""
    assert items["1"]["Backend"]["be"]["message_ok"] == EN_OK
    assert items["2"]["Storefront"] == {"nav": {"home": "Start"}}


@pytest.mark.parametrize("params", [
    {"lang_id": "-1"},
    {"lang_id": "99"},
    {"lang_id": "9223372036854775808"},
    {"lang_id": "-9223372036854775809"},
    {"lang_id": "1", "scope": "Nowhere"},
    {"lang_id": "1", "scope": "backend"},
    {"lang_id": "1", "scope": "Backend", "components": "be,error"},
    {"lang_id": "1", "scope": "Backend", "components": "nav"},
    {"lang_id": "1", "scope": "Storefront", "components": "error"},
])
def test_translations_filter_that_matches_nothing_is_400(server, params):
    r = get(server, "/api/v1/translations", **params)
    assert r.status_code == 400
    assert r.json() == {"message": "Translations could not be loaded"}


@pytest.mark.parametrize("lang_id, status, message", [
    ("2", 200, "Tłumaczenia zostały wczytane"),
    ("3", 200, "translations_loaded"),  # this language has no text for the message
    ("4", 400, "translations_not_loaded"),  # nor this one, which has no texts at all
])
def test_translations_message_follows_the_request_language(server, lang_id, status, message):
    r = get(server, "/api/v1/translations", lang_id=lang_id)
    assert r.status_code == status
    assert r.json()["message"] == message


# --- /api/v1/translations/reload ---

def test_reload_answers_success_in_the_request_language(server):
    assert reload(server).json() == {"message": "Languages and translations reloaded",
                                     "items": {"status": "success"}}
    r = get(server, "/api/v1/translations/reload", lang_id="2")
    assert r.json() == {"message": "Języki i tłumaczenia zostały ponownie wczytane",
                        "items": {"status": "success"}}


def test_edited_and_removed_texts_show_only_after_reload(server, restore):
    restore.execute(
        "UPDATE orvane_translations SET data = 'Edited ok' WHERE lang_id = 1 AND `key` = 'message_ok'")
    delete_text(restore, 1, "nav.about", scope="Storefront")

    frontend = {"lang_id": "1", "scope": "Storefront", "components": "nav"}
    assert get(server, "/api/v1/langs").json()["message"] == EN_OK
    assert get(server, "/api/v1/translations", **frontend).json()["items"]["1"]["Storefront"]["nav"] == {
        "home": "Home", "about": "About us"}

    reload(server)

    assert get(server, "/api/v1/langs").json()["message"] == "Edited ok"
    assert get(server, "/api/v1/translations", **frontend).json()["items"]["1"]["Storefront"]["nav"] == {
        "home": "Home"}


def test_reload_after_the_texts_own_message_is_deleted_answers_the_key(server, restore):
    delete_text(restore, 1, "langs_loaded")
    r = get(server, "/api/v1/translations/reload")
    assert r.status_code == 200
    assert r.json() == {"message": "langs_loaded", "items": {"status": "success"}}


def test_a_removed_component_makes_its_filter_fail_after_reload(server, restore):
    delete_text(restore, 1, "nav.home", scope="Storefront")
    delete_text(restore, 1, "nav.about", scope="Storefront")
    reload(server)
    r = get(server, "/api/v1/translations", lang_id="1", scope="Storefront")
    assert r.status_code == 400


def test_double_percent_is_one_percent_in_messages_and_raw_in_the_map(server, restore):
    set_text(restore, 1, "message_ok", "100%% ok")
    reload(server)
    assert get(server, "/api/v1/langs").json()["message"] == "100% ok"
    items = get(server, "/api/v1/translations", lang_id="1").json()["items"]
    assert items["1"]["Backend"]["be"]["message_ok"] == "100%% ok"


def test_an_empty_message_text_leaves_the_message_out(server, restore):
    restore.execute("UPDATE orvane_translations SET data = NULL WHERE lang_id = 1 AND `key` = 'message_ok'")
    reload(server)
    body = get(server, "/api/v1/langs").json()
    assert list(body) == ["items", "count"]


@pytest.mark.parametrize("text", ["50%", "%s and %d", "ok: %v", "%n%n%n%n", "%s%s%s%s%s%s%s%s",
                                  "%1$s %2$*3$d", "%-*.*f", "%%%", "%ls %lc", "%"])
def test_stray_format_directives_in_a_text_do_not_break_the_server(server, restore, text):
    set_text(restore, 1, "message_ok", text)
    reload(server)
    r = get(server, "/api/v1/langs")
    assert r.status_code == 200
    # What a directive without a parameter prints is open; the plain text before it is kept.
    assert r.json()["message"].startswith(text.partition("%")[0])
    assert r.json()["count"] == 3
    assert get(server, "/health").status_code == 200


# --- large maps: shared, sent from an in-memory file ---

def test_a_large_map_arrives_whole_to_fast_slow_and_head_readers(server, restore):
    """Above 64 KiB the map of one language is sent from a file (sendfile) between the envelope's
    own head and tail; a reader that drains its socket slowly makes the server wait for room
    many times in the middle of it."""
    component = restore.scalar("SELECT id FROM orvane_components WHERE name = 'be'")
    scope = restore.scalar("SELECT id FROM orvane_scopes WHERE name = 'Backend'")
    with restore.connect() as conn, conn.cursor() as cur:
        cur.executemany(
            "INSERT INTO orvane_translations (lang_id, scope_id, component_id, `key`, data) "
            "VALUES (1, %s, %s, %s, %s)",
            [(scope, component, f"bulk_{i:05d}", f"Bulk text {i} – zażółć \"quoted\" \\ {i}")
             for i in range(6000)])
        conn.commit()
    reload(server)
    expected = {"message": "Translations loaded", "items": {"1": stored_texts(restore)["1"]}}

    fast = get(server, "/api/v1/translations", lang_id="1")
    assert fast.status_code == 200
    assert len(fast.content) > 256 * 1024
    assert fast.json() == expected
    assert int(fast.headers["Content-Length"]) == len(fast.content)
    # The same bytes again (the file is made once per load).
    assert get(server, "/api/v1/translations", lang_id="1").content == fast.content

    head = requests.head(server.url("/api/v1/translations"), params={"lang_id": "1"}, timeout=15)
    assert head.status_code == 200 and head.content == b""
    assert head.headers["Content-Length"] == fast.headers["Content-Length"]

    with socket.create_connection(("127.0.0.1", server.port), timeout=15) as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        request = b"GET /api/v1/translations?lang_id=1 HTTP/1.1\r\nHost: x\r\n\r\n"
        s.sendall(request + request)  # two answers back to back on one connection
        received = b""
        while received.count(fast.content) < 2:
            time.sleep(0.002)
            chunk = s.recv(16384)
            assert chunk, "connection closed early"
            received += chunk
    head_end = received.index(b"\r\n\r\n") + 4
    assert received[head_end:head_end + len(fast.content)] == fast.content

    # Polish, below the size that gets a file, still answers from the shared text.
    assert get(server, "/api/v1/translations", lang_id="2").json()["items"]["2"] == \
        stored_texts(restore)["2"]
