"""The SQL files themselves: db/schema.sql and db/translations.sql, loaded into a real MariaDB."""

import re

import pymysql
import pytest

from mariadb import SCHEMA_SQL

TABLES = ("orvane_customers", "orvane_language", "orvane_scopes", "orvane_components",
          "orvane_translations", "orvane_mail_outbox", "ps_product_lang", "orvane_translation_jobs",
          "orvane_translation_job_items", "orvane_translation_proposals",
          "orvane_translation_provenance", "orvane_translation_usage",
          "orvane_translation_glossary", "orvane_translations_version")

# Every text the server looks up, as (component, key) in scope "Backend".
SERVER_KEYS = [
    *[("be", k) for k in ("message_ok", "message_nok", "translations_loaded", "translations_not_loaded",
                          "langs_loaded", "langs_not_loaded")],
    *[("auth", k) for k in ("auth_registration_successful", "auth_if_account_exists",
                            "auth_password_reset_successfully", "auth_logged_out_successfully",
                            "auth_logged_out_everywhere", "auth_verification_resent")],
    *[("error", k) for k in (
        "err_invalid_body", "err_invalid_credentials", "err_not_authenticated", "err_user_not_found",
        "err_user_inactive", "err_email_not_verified", "err_email_exists", "err_invalid_token",
        "err_token_expired", "err_first_last_name_required", "err_email_required",
        "err_email_password_required", "err_token_required", "err_refresh_token_required",
        "err_invalid_reset_token", "err_reset_token_expired", "err_passwords_do_not_match",
        "err_invalid_password", "err_token_password_required", "err_invalid_verification_token",
        "err_verification_token_expired", "err_bad_attribute", "err_bad_field", "err_invalid_html",
        "err_row_changed", "err_openai_response_fail", "err_openai_bad_output", "err_account_not_approved",
        "err_forbidden", "err_too_many_attempts", "err_internal_server_error",
        "err_account_not_found", "err_own_account", "err_already_verified",
        "err_cross_site_request", "err_too_many_requests", "err_too_many_translations",
        "err_job_same_language", "err_job_unknown_language", "err_job_empty_selection",
        "err_job_unknown_product", "err_job_too_large", "err_job_not_found", "err_job_state",
        "err_proposal_not_found", "err_proposal_reviewed", "err_proposal_source_changed",
        "err_proposal_target_changed", "err_text_too_long", "err_text_too_long_bytes",
        "err_glossary_term", "err_glossary_translation", "err_glossary_duplicate",
        "err_glossary_not_found")],
    *[("email", k) for k in (
        "email_verification_subject", "email_verification_title", "email_greeting",
        "email_verification_message1", "email_verify_button", "email_password_reset_subject",
        "email_password_reset_title", "email_password_reset_message1", "email_reset_button",
        "email_or_copy", "email_verification_note", "email_ignore", "email_warning_title",
        "email_password_reset_warning", "email_ignore_reset", "email_footer",
        "email_admin_notification_title")],
    ("product_description", "successfully_updated_fields"),
]

TEXTS_SQL = """
    SELECT l.iso_code, c.name AS component, t.`key`, t.data
    FROM orvane_translations t
    JOIN orvane_language l ON l.id = t.lang_id
    JOIN orvane_scopes s ON s.id = t.scope_id
    JOIN orvane_components c ON c.id = t.component_id
    WHERE s.name = 'Backend'
"""


def snapshot(database):
    """Every row of the tables the translations file fills, in a stable order."""
    return {
        "orvane_language": database.query("SELECT * FROM orvane_language ORDER BY id"),
        "orvane_scopes": database.query("SELECT * FROM orvane_scopes ORDER BY id"),
        "orvane_components": database.query("SELECT * FROM orvane_components ORDER BY id"),
        "orvane_translations": database.query(
            "SELECT * FROM orvane_translations ORDER BY lang_id, scope_id, component_id, `key`"),
    }


def test_tables_are_innodb_utf8mb4_and_refresh_tokens_are_left_to_the_server(fresh_db):
    rows = fresh_db.query(
        "SELECT table_name AS name, engine, table_collation FROM information_schema.tables "
        "WHERE table_schema = %s", (fresh_db.name,))
    assert {r["name"]: (r["engine"], r["table_collation"]) for r in rows} == {
        t: ("InnoDB", "utf8mb4_unicode_ci") for t in TABLES}
    columns = fresh_db.query(
        "SELECT table_name, column_name, character_set_name FROM information_schema.columns "
        "WHERE table_schema = %s AND character_set_name IS NOT NULL AND character_set_name <> 'utf8mb4'",
        (fresh_db.name,))
    assert columns == []


@pytest.mark.parametrize("table, index, unique, columns", [
    ("orvane_customers", "PRIMARY", True, ["id"]),
    ("orvane_customers", "uk_customers_email", True, ["email"]),
    ("orvane_customers", "idx_customers_deleted_at", False, ["deleted_at"]),
    ("orvane_language", "PRIMARY", True, ["id"]),
    ("orvane_language", "idx_language_deleted_at", False, ["deleted_at"]),
    ("orvane_scopes", "uk_scopes_name", True, ["name"]),
    ("orvane_components", "uk_components_name", True, ["name"]),
    ("orvane_translations", "PRIMARY", True, ["lang_id", "scope_id", "component_id", "key"]),
    ("ps_product_lang", "PRIMARY", True, ["id_product", "id_shop", "id_lang"]),
    ("orvane_mail_outbox", "PRIMARY", True, ["id"]),
    ("orvane_mail_outbox", "idx_orvane_mail_outbox_due", False, ["status", "next_attempt_at"]),
    ("orvane_translation_job_items", "idx_orvane_translation_job_items_key", True,
     ["job_id", "product_id", "target_lang_id"]),
    ("orvane_translation_job_items", "idx_orvane_translation_job_items_claim", False,
     ["state", "lease_expires"]),
    ("orvane_translation_provenance", "PRIMARY", True, ["product_id", "shop_id", "lang_id", "field"]),
    ("orvane_translation_usage", "PRIMARY", True, ["day"]),
    ("orvane_translation_glossary", "uk_orvane_translation_glossary_term", True,
     ["source_lang_id", "target_lang_id", "term_key"]),
])
def test_keys_and_indexes(fresh_db, table, index, unique, columns):
    rows = fresh_db.query(
        "SELECT column_name, non_unique FROM information_schema.statistics "
        "WHERE table_schema = %s AND table_name = %s AND index_name = %s ORDER BY seq_in_index",
        (fresh_db.name, table, index))
    assert [r["column_name"] for r in rows] == columns
    assert all(r["non_unique"] == (0 if unique else 1) for r in rows)


def test_seeded_languages(fresh_db):
    rows = fresh_db.query(
        "SELECT id, name, iso_code, lang_code, rtl, is_default, active, flag, deleted_at, "
        "date_format <> '' AND date_format_short <> '' AS has_formats FROM orvane_language ORDER BY id")
    assert rows == [
        {"id": 1, "name": "English", "iso_code": "en", "lang_code": "en-US", "rtl": 0, "is_default": 1,
         "active": 1, "flag": "🇬🇧", "deleted_at": None, "has_formats": 1},
        {"id": 2, "name": "Polski", "iso_code": "pl", "lang_code": "pl-PL", "rtl": 0, "is_default": 0,
         "active": 1, "flag": "🇵🇱", "deleted_at": None, "has_formats": 1},
    ]


@pytest.mark.parametrize("iso", ["en", "pl"])
def test_every_server_key_has_a_text(fresh_db, iso):
    texts = {(r["component"], r["key"]): r["data"] for r in fresh_db.query(TEXTS_SQL) if r["iso_code"] == iso}
    missing = [k for k in SERVER_KEYS if not (texts.get(k) or "").strip()]
    assert missing == []


def test_polish_texts_are_polish_and_arrive_intact(fresh_db):
    texts = {(r["iso_code"], r["component"], r["key"]): r["data"] for r in fresh_db.query(TEXTS_SQL)}
    # A client character set other than utf8mb4 while loading would turn these into mojibake.
    assert texts[("pl", "error", "err_internal_server_error")].startswith("Wewnętrzny błąd serwera")
    polish = [v for (iso, _, _), v in texts.items() if iso == "pl"]
    english = {(c, k): v for (iso, c, k), v in texts.items() if iso == "en"}
    assert sum(bool(re.search("[ąćęłńóśźżĄĆĘŁŃÓŚŹŻ]", v)) for v in polish) > len(polish) // 2
    assert not any(re.search("Ã|Å|Ä", v) for v in polish)
    # Not a copy of the English texts.
    same = [(c, k) for (iso, c, k), v in texts.items() if iso == "pl" and english.get((c, k)) == v]
    assert same == []


# The texts the server formats with parameters, as (component, key): how many each has (a
# language's name; a field's name, a text's length and the field's limit).
PARAMETERS = {("error", "err_proposal_target_changed"): 1, ("error", "err_text_too_long"): 3,
              ("error", "err_text_too_long_bytes"): 3}


def test_no_text_holds_a_lone_percent_sign(fresh_db):
    # The server formats every text printf-style; a literal percent sign must be written %%, and
    # only the texts it formats with a parameter have one %s.
    rows = fresh_db.query(TEXTS_SQL)
    lone = [(r["iso_code"], r["component"], r["key"]) for r in rows
            if "%" in (r["data"] or "").replace("%%", "").replace("%s", "")]
    assert lone == []
    verbs = {(r["iso_code"], r["component"], r["key"]): (r["data"] or "").replace("%%", "").count(
        "%s") for r in rows}
    assert {k: n for k, n in verbs.items() if n} == {
        (iso, *key): n for key, n in PARAMETERS.items() for iso in ("en", "pl")}


def test_loading_both_files_again_changes_nothing(fresh_database):
    database = fresh_database("reload")
    before = snapshot(database)
    assert len(database.query(TEXTS_SQL)) == 2 * len(SERVER_KEYS)
    database.load()
    database.load()
    assert snapshot(database) == before


def test_loading_again_keeps_operator_rows_and_restores_shipped_texts(fresh_database):
    database = fresh_database("operator")
    database.execute("UPDATE orvane_language SET active = 0, flag = 'pl' WHERE iso_code = 'pl'")
    database.execute("UPDATE orvane_translations SET data = 'edited' WHERE `key` = 'message_ok'")
    database.execute("INSERT INTO orvane_scopes (name) VALUES ('Storefront')")
    database.execute(
        "INSERT INTO orvane_translations (lang_id, scope_id, component_id, `key`, data) "
        "SELECT 1, s.id, c.id, 'message_ok', 'front end text' FROM orvane_scopes s, orvane_components c "
        "WHERE s.name = 'Storefront' AND c.name = 'be'")

    database.load()

    assert database.query("SELECT active, flag FROM orvane_language WHERE iso_code = 'pl'") == [
        {"active": 0, "flag": "pl"}]
    texts = database.query(
        "SELECT s.name AS scope, t.data FROM orvane_translations t JOIN orvane_scopes s ON s.id = t.scope_id "
        "WHERE t.`key` = 'message_ok' AND t.lang_id = 1")
    assert {r["scope"]: r["data"] for r in texts} == {
        "Backend": "Operation completed successfully", "Storefront": "front end text"}


def test_schema_alone_loads_into_a_database_that_already_has_the_tables(fresh_database):
    database = fresh_database("schema_only", translations=False)
    database.execute("INSERT INTO ps_product_lang (id_product, id_shop, id_lang, link_rewrite, name) "
                     "VALUES (1, 1, 1, 'shop-owned', 'kept')")
    database.load(SCHEMA_SQL)
    assert database.scalar("SELECT name FROM ps_product_lang") == "kept"
    assert database.scalar("SELECT COUNT(*) FROM orvane_translations") == 0


@pytest.mark.parametrize("statement", [
    "DELETE FROM orvane_language WHERE id = 1",
    "UPDATE orvane_language SET id = 99 WHERE id = 2",
    "DELETE FROM orvane_scopes WHERE name = 'Backend'",
    "DELETE FROM orvane_components WHERE name = 'error'",
    "UPDATE orvane_components SET id = id + 100 WHERE name = 'email'",
])
def test_rows_that_texts_refer_to_can_be_neither_deleted_nor_renumbered(fresh_db, statement):
    conn = fresh_db.instance.admin(fresh_db.name)
    try:
        conn.begin()
        with pytest.raises(pymysql.err.IntegrityError) as refused, conn.cursor() as cur:
            cur.execute(statement)
        assert refused.value.args[0] == 1451  # a foreign key constraint fails
    finally:
        conn.rollback()
        conn.close()


@pytest.mark.parametrize("insert, select", [
    ("INSERT INTO ps_product_lang (id_product, id_shop, id_lang, link_rewrite, name, description) "
     "VALUES (7001, 1, 2, 'lis', %(text)s, %(text)s)",
     "SELECT name FROM ps_product_lang WHERE id_product = 7001"),
    ("INSERT INTO ps_product_lang (id_product, id_shop, id_lang, link_rewrite, name, `usage`) "
     "VALUES (7002, 1, 2, 'lis', 'x', %(text)s)",
     "SELECT `usage` FROM ps_product_lang WHERE id_product = 7002"),
    ("INSERT INTO orvane_customers (email, first_name) VALUES ('emoji@example.test', %(text)s)",
     "SELECT first_name FROM orvane_customers WHERE email = 'emoji@example.test'"),
    ("INSERT INTO orvane_translations (lang_id, scope_id, component_id, `key`, data) "
     "SELECT 2, s.id, c.id, 'emoji_probe', %(text)s FROM orvane_scopes s, orvane_components c "
     "WHERE s.name = 'Backend' AND c.name = 'be'",
     "SELECT data FROM orvane_translations WHERE `key` = 'emoji_probe'"),
])
def test_four_byte_characters_round_trip_through_the_app_user(fresh_db, insert, select):
    text = "Żółty lis 🦊 <p>&#160;</p>"
    with fresh_db.connect() as conn, conn.cursor() as cur:
        cur.execute(insert, {"text": text})
        cur.execute(select)
        assert list(cur.fetchone().values()) == [text]


def test_new_account_takes_the_column_defaults_and_addresses_are_unique(fresh_db):
    fresh_db.execute("INSERT INTO orvane_customers (email) VALUES ('defaults@example.test')")
    row = fresh_db.query("SELECT * FROM orvane_customers WHERE email = 'defaults@example.test'")[0]
    assert (row["role"], row["provider"], row["is_active"], row["email_verified"], row["lang"]) == (
        "user", "local", 1, 0, "en")
    assert row["created_at"] is not None and row["updated_at"] is not None and row["deleted_at"] is None
    with pytest.raises(pymysql.err.IntegrityError) as refused:
        fresh_db.execute("INSERT INTO orvane_customers (email) VALUES ('defaults@example.test')")
    assert refused.value.args[0] == 1062  # duplicate entry


def test_app_user_may_create_the_tables_the_server_makes_itself(fresh_db):
    with fresh_db.connect() as conn, conn.cursor() as cur:
        cur.execute("CREATE TABLE IF NOT EXISTS orvane_refresh_tokens (id BIGINT UNSIGNED PRIMARY KEY)")
        cur.execute("DROP TABLE orvane_refresh_tokens")
