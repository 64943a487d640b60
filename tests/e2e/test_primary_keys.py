"""Every table the server owns has a primary key (a multi-primary cluster replicates rows by
it). On an older database the server adds a missing key at start; a table whose rows collide on
the key is named in the log and left exactly as it was, and the server starts all the same."""

import pytest
import requests

from conftest import wait_until

OWNED = ("orvane_customers", "orvane_language", "orvane_scopes", "orvane_components", "orvane_translations",
         "orvane_translations_version", "orvane_mail_outbox", "orvane_refresh_tokens", "orvane_account_access",
         "orvane_revoked_access_tokens", "orvane_auth_throttle", "orvane_translation_jobs",
         "orvane_translation_job_items", "orvane_translation_proposals", "orvane_translation_provenance")


def primary_keys(database):
    rows = database.query(
        "SELECT table_name AS t, GROUP_CONCAT(column_name ORDER BY seq_in_index) AS cols "
        "FROM information_schema.statistics WHERE table_schema = %s AND index_name = 'PRIMARY' "
        "GROUP BY table_name", (database.name,))
    return {r["t"]: r["cols"] for r in rows}


def start_and_wait(start_server, database):
    server = start_server(env=database.env())
    wait_until(lambda: requests.get(server.url("/ready"), timeout=10).status_code == 200, 15, "ready")
    return server


def test_a_fresh_database_has_a_primary_key_on_every_owned_table(fresh_database, start_server):
    database = fresh_database("keys")
    start_and_wait(start_server, database)
    keyed = primary_keys(database)
    assert [t for t in OWNED if t not in keyed] == []


# Each older table: how it is made, and the key the server gives it.
OLDER = [
    ("orvane_auth_throttle",
     "CREATE TABLE orvane_auth_throttle (key_hash CHAR(64) NOT NULL, failures INT NOT NULL DEFAULT 0, "
     "window_start DATETIME(3) NOT NULL, blocked_until DATETIME(3) NULL)",
     "INSERT INTO orvane_auth_throttle (key_hash, failures, window_start) VALUES (REPEAT('a', 64), 2, NOW(3))",
     "key_hash"),
    # An early refresh token table without its id: the rows are numbered.
    ("orvane_refresh_tokens",
     "CREATE TABLE orvane_refresh_tokens (customer_id BIGINT UNSIGNED NOT NULL, token_hash VARCHAR(64) NOT NULL, "
     "expires_at DATETIME(3) NOT NULL)",
     "INSERT INTO orvane_refresh_tokens (customer_id, token_hash, expires_at) VALUES "
     "(1, 'h1', NOW(3) + INTERVAL 1 DAY), (2, 'h2', NOW(3) + INTERVAL 1 DAY)",
     "id"),
    ("orvane_translations_version",
     "CREATE TABLE orvane_translations_version (id TINYINT UNSIGNED NOT NULL, version BIGINT UNSIGNED NOT NULL "
     "DEFAULT 0, updated_at DATETIME(3) NOT NULL DEFAULT CURRENT_TIMESTAMP(3))",
     "INSERT INTO orvane_translations_version (id, version) VALUES (1, 7)",
     "id"),
]


@pytest.mark.parametrize("table, create, fill, key", OLDER, ids=[o[0] for o in OLDER])
def test_a_missing_key_is_added_and_keeps_the_rows(fresh_database, start_server, table, create, fill, key):
    database = fresh_database("oldkeys")
    database.execute(f"DROP TABLE IF EXISTS {table}")
    database.execute(create)
    database.execute(fill)
    before = database.scalar(f"SELECT COUNT(*) FROM {table}")
    server = start_and_wait(start_server, database)
    assert primary_keys(database).get(table) == key
    assert database.scalar(f"SELECT COUNT(*) FROM {table}") == before
    assert f"Primary key added to {table}" in server.stderr()
    if key == "id" and table == "orvane_refresh_tokens":
        assert [r["id"] for r in database.query("SELECT id FROM orvane_refresh_tokens ORDER BY id")] == [1, 2]


def test_colliding_rows_leave_the_table_as_it_was_and_the_server_starts(fresh_database, start_server):
    database = fresh_database("dupkeys")
    database.execute("DROP TABLE IF EXISTS orvane_revoked_access_tokens")
    database.execute("CREATE TABLE orvane_revoked_access_tokens (token_hash CHAR(64) NOT NULL, "
                     "expires_at DATETIME(3) NOT NULL)")
    database.execute("INSERT INTO orvane_revoked_access_tokens VALUES (REPEAT('b', 64), NOW(3)), "
                     "(REPEAT('b', 64), NOW(3))")
    server = start_and_wait(start_server, database)
    assert "orvane_revoked_access_tokens" not in primary_keys(database)
    assert database.scalar("SELECT COUNT(*) FROM orvane_revoked_access_tokens") == 2
    wait_until(lambda: "Primary key not added" in server.stderr(), 5, "the refusal logged")
    line = next(l for l in server.stderr().splitlines() if "Primary key not added" in l)
    assert "orvane_revoked_access_tokens" in line and "b" * 64 not in line
    assert requests.get(server.url("/health"), timeout=10).status_code == 200
