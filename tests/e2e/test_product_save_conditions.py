"""Conditional saves of product texts: the read's ETag, a save's If-Match, and two people saving
over the same version at once, against the real MariaDB."""

import re
import threading

import pytest

from test_product_descriptions import (EN, TEXT_COLUMNS, Client, assert_error, full_row,
                                       new_product, put_row, sign_in, start, stored)


@pytest.fixture(scope="module")
def server(fresh_db, tmp_path_factory):
    s = start(tmp_path_factory, fresh_db, "save-conditions")
    yield s
    assert s.stop() == 0


@pytest.fixture(scope="module")
def client(server, fresh_db):
    return Client(server, sign_in(server, fresh_db))


def texts_of(database, product):
    row = stored(database, product)
    return None if row is None else {c: row[c] for c in TEXT_COLUMNS}


def etag(client, product):
    r = client.get(product)
    assert r.status_code == 200, r.text
    return r.headers["ETag"]


def test_the_read_answers_a_strong_etag_of_the_stored_values(client, fresh_db):
    product = new_product()
    put_row(fresh_db, product, **full_row(product))
    first = etag(client, product)
    assert re.fullmatch(r'"[0-9a-f]{64}"', first)
    assert etag(client, product) == first
    # Every stored text counts, also one the editor cannot change, and NULL is not "".
    for column, value in [("link_rewrite", "other-link"), ("delivery_in_stock", None),
                          ("delivery_in_stock", "")]:
        fresh_db.execute(f"UPDATE ps_product_lang SET `{column}` = %s WHERE id_product = %s",
                         (value, product))
        now = etag(client, product)
        assert now != first, column
        first = now


# (If-Match as sent, with "{current}" for the row's ETag and "{stale}" for one it had before)
# -> status, catalogue error, whether the save was written.
CASES = [
    (None, 200, None, True),
    ("{current}", 200, None, True),
    ("{stale}", 412, "err_row_changed", False),
    ('"not-a-version"', 412, "err_row_changed", False),
    ("W/{current}", 412, "err_row_changed", False),
    ("{stale}, {current}", 200, None, True),
    ("*", 200, None, True),
    ("not quoted", 400, "err_bad_attribute", False),
    ('"unterminated', 400, "err_bad_attribute", False),
    ("{current} trailing", 400, "err_bad_attribute", False),
    ("", 400, "err_bad_attribute", False),
]


@pytest.mark.parametrize("if_match, status, error, written", CASES)
def test_a_save_with_if_match(client, fresh_db, if_match, status, error, written):
    product = new_product()
    put_row(fresh_db, product, **full_row(product))
    stale = etag(client, product)
    fresh_db.execute("UPDATE ps_product_lang SET `meta_title` = 'changed by someone else' "
                     "WHERE id_product = %s", (product,))
    current = etag(client, product)
    before = texts_of(fresh_db, product)
    headers = {} if if_match is None else {
        "If-Match": if_match.replace("{current}", current).replace("{stale}", stale)}
    r = client.save(product, {"name": "Mine"}, headers=headers)
    if error:
        assert_error(r, status, fresh_db, error)
    else:
        assert r.status_code == status, r.text
    assert texts_of(fresh_db, product) == (before | {"name": "Mine"} if written else before)


@pytest.mark.parametrize("if_match, status", [("*", 412), ('"' + "0" * 64 + '"', 412), (None, 200)])
def test_a_conditional_save_never_makes_a_missing_row(client, fresh_db, if_match, status):
    product = new_product()
    headers = {} if if_match is None else {"If-Match": if_match}
    r = client.save(product, {"name": "New"}, headers=headers)
    assert r.status_code == status, r.text
    assert (texts_of(fresh_db, product) is not None) == (status == 200)


@pytest.mark.parametrize("fresh, status", [(True, 200), (False, 412)])
def test_a_save_of_no_fields_checks_the_version_too(client, fresh_db, fresh, status):
    product = new_product()
    put_row(fresh_db, product, **full_row(product))
    tag = etag(client, product)
    if not fresh:
        fresh_db.execute("UPDATE ps_product_lang SET `name` = 'other' WHERE id_product = %s",
                         (product,))
    r = client.save(product, {}, headers={"If-Match": tag})
    assert r.status_code == status, r.text


def test_a_save_that_writes_the_stored_texts_keeps_the_version(client, fresh_db):
    product = new_product()
    texts = full_row(product)
    put_row(fresh_db, product, **texts)
    tag = etag(client, product)
    r = client.save(product, {"name": texts["name"]}, headers={"If-Match": tag})
    assert r.status_code == 200, r.text
    assert etag(client, product) == tag


@pytest.mark.parametrize("round_", range(8))
def test_of_two_saves_over_the_same_version_exactly_one_wins(client, fresh_db, round_):
    product = new_product()
    put_row(fresh_db, product, **full_row(product))
    tag = etag(client, product)
    gate = threading.Barrier(2)
    answers = {}

    def save(who):
        gate.wait()
        answers[who] = client.save(product, {"name": who, "meta_title": who},
                                   headers={"If-Match": tag})

    threads = [threading.Thread(target=save, args=(who,)) for who in ("Anna", "Bartek")]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    statuses = sorted(r.status_code for r in answers.values())
    assert statuses == [200, 412], {w: r.text for w, r in answers.items()}
    winner = next(w for w, r in answers.items() if r.status_code == 200)
    row = texts_of(fresh_db, product)
    assert (row["name"], row["meta_title"]) == (winner, winner)
