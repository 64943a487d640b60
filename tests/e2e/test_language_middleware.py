"""How each request's language is chosen: query lang_id, cookie lang_id, Accept-Language, then the
default language, seen through the translated message of /api/v1/settings. Every language has
its own text for that message, so the chosen one can be told apart:

    1 en English   2 pl Polski   3 de Deutsch (the default)   4 cs Čeština (inactive)
    5 it Italiano (deleted)       no language has the code fr

German is the default so that a wrongly ignored source (which falls back to the default) and a
wrongly parsed id (0 would name the lowest id, English) both show."""

import pytest
import requests

from conftest import launch_server
from test_languages import EN_OK, PL_OK, Snapshot, add_language, set_text

MESSAGE = {
    "en": EN_OK,
    "pl": PL_OK,
    "de": "Vorgang abgeschlossen",
    "cs": "Operace dokončena",
    "it": "Operazione completata",
}


@pytest.fixture(scope="module")
def server(fresh_db, tmp_path_factory):
    fresh_db.execute("UPDATE orvane_language SET is_default = 0 WHERE id = 1")
    add_language(fresh_db, 3, "Deutsch", "de", is_default=1)
    add_language(fresh_db, 4, "Čeština", "cs", active=0)
    add_language(fresh_db, 5, "Italiano", "it", deleted=True)
    for lang_id, iso in ((3, "de"), (4, "cs"), (5, "it")):
        set_text(fresh_db, lang_id, "message_ok", MESSAGE[iso])
    s = launch_server(tmp_path_factory.mktemp("middleware"), fresh_db.env())
    yield s
    assert s.stop() == 0


@pytest.fixture(scope="module")
def snapshot(fresh_db, server):
    return Snapshot(fresh_db)


@pytest.fixture
def restore(snapshot):
    """Language rows are read on every request, so putting them back needs no reload."""
    yield snapshot.database
    snapshot.restore()


def message(server, query=None, cookie=None, accept=None):
    headers = {"Accept-Language": accept} if accept is not None else {}
    cookies = {"lang_id": cookie} if cookie is not None else {}
    params = {"lang_id": query} if query is not None else {}
    r = requests.get(server.url("/api/v1/settings"), params=params, cookies=cookies, headers=headers,
                     timeout=15)
    assert r.status_code == 200
    return r.json()["message"]


@pytest.mark.parametrize("query, cookie, accept, chosen", [
    ("2", "1", "de", "pl"),
    ("1", "2", "pl", "en"),
    ("02", None, "en", "pl"),  # leading zeros are still digits
    ("4", "2", "pl", "cs"),  # an inactive language is chosen by id
    (None, "2", "en", "pl"),
    (None, "4", "en", "cs"),  # ... and by cookie
    (None, None, None, "de"),
])
def test_query_wins_over_cookie_and_cookie_over_header(server, query, cookie, accept, chosen):
    assert message(server, query, cookie, accept) == MESSAGE[chosen]


@pytest.mark.parametrize("query", [
    "0", "-1", "+2", "abc", "2abc", " 2", "0x2", "2.0", "4294967296", "4294967298", "18446744073709551618",
    "4294967295", "99999", "5",  # the last three name no language that is not deleted
])
def test_query_lang_id_that_names_no_language_falls_through_to_the_cookie(server, query):
    # The cookie names the inactive Czech: neither English (id 0) nor Polish (id 2) nor the default.
    assert message(server, query, cookie="4", accept="pl") == MESSAGE["cs"]


@pytest.mark.parametrize("cookie", ["0", "-2", "+2", "x", "4294967298", "99999", "5", ""])
def test_cookie_lang_id_that_names_no_language_falls_through_to_the_header(server, cookie):
    assert message(server, cookie=cookie, accept="cs") == MESSAGE["cs"]


@pytest.mark.parametrize("accept, chosen", [
    ("pl-PL,en;q=0.9", "pl"),
    ("EN-gb, pl;q=0.9", "en"),
    ("pl;q=0.5, en;q=0.9", "pl"),  # the first range, whatever the quality values say
    ("pl ; q=1", "pl"),
    ("cs , pl", "cs"),
    ("PL", "pl"),
    ("en-US-x-private", "en"),
    ("cs-CZ", "cs"),  # an inactive language is chosen by header
    ("fr-CH, en", "de"),  # no fr: the default, not the next range
    ("it", "de"),  # a deleted language never
    ("*", "de"),
    ("en_US", "de"),
    (",pl", "de"),
    ("", "de"),
    (";q=0.9, pl", "de"),
])
def test_accept_language_uses_only_the_primary_subtag_of_the_first_range(server, accept, chosen):
    assert message(server, accept=accept) == MESSAGE[chosen]


def test_without_any_default_language_the_keys_come_back_raw(server, restore):
    restore.execute("UPDATE orvane_language SET is_default = 0")
    assert message(server) == "message_ok"
    assert message(server, accept="fr") == "message_ok"
    # The other sources still work.
    assert message(server, query="2") == MESSAGE["pl"]
    assert message(server, accept="en") == MESSAGE["en"]


@pytest.mark.parametrize("statement, accept, before, after", [
    # A second default with a higher id does not win; one with a lower id does.
    ("UPDATE orvane_language SET is_default = 1 WHERE id = 4", "fr", "de", "de"),
    ("UPDATE orvane_language SET is_default = 1 WHERE id = 1", "fr", "de", "en"),
    # The flag moves from German to Polish.
    ("UPDATE orvane_language SET is_default = (id = 2)", "fr", "de", "pl"),
    # A deleted default is no default any more.
    ("UPDATE orvane_language SET deleted_at = NOW() WHERE id = 3", None, "de", None),
    # A changed code is matched at once, the old one no longer.
    ("UPDATE orvane_language SET iso_code = 'xx' WHERE id = 2", "pl", "pl", "de"),
    ("UPDATE orvane_language SET iso_code = 'xx' WHERE id = 2", "xx-YY", "de", "pl"),
    # Of two languages with one code the lower id wins, and the column ignores letter case.
    ("UPDATE orvane_language SET iso_code = 'pl' WHERE id = 4", "pl", "pl", "pl"),
    ("UPDATE orvane_language SET iso_code = 'cs' WHERE id = 1", "cs", "cs", "en"),
    ("UPDATE orvane_language SET iso_code = 'PL' WHERE id = 2", "pl", "pl", "pl"),
])
def test_language_changes_in_the_database_apply_to_the_next_request(server, restore, statement, accept,
                                                                    before, after):
    assert message(server, accept=accept) == MESSAGE[before]
    restore.execute(statement)
    assert message(server, accept=accept) == MESSAGE.get(after, "message_ok")


def test_a_language_deleted_while_running_is_not_chosen_by_id(server, restore):
    assert message(server, query="2") == MESSAGE["pl"]
    restore.execute("UPDATE orvane_language SET deleted_at = NOW() WHERE id = 2")
    assert message(server, query="2") == MESSAGE["de"]
    assert message(server, cookie="2") == MESSAGE["de"]
    assert message(server, accept="pl") == MESSAGE["de"]
