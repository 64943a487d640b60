// The tables the accounts keep of their own, made or completed when the server starts. The shop's
// account table itself is never changed.

#include <set>

#include "app/db/db.hpp"
#include "app/service/authService/store.hpp"

namespace authService {
namespace {

using platform::mysql::Param;
using platform::mysql::Pool;

// Starts with the parenthesis that closes the column list, so a CREATE TABLE text joined to it
// must stop right after its last definition, with no comma or parenthesis of its own.
constexpr const char* kTableOptions =
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci";

// Reads one column of an information_schema view for `table` in the connection's current database.
// A table that does not exist gives an empty set, not an error, which ensureAccountAccess relies
// on. `view` and `column` become part of the SQL text because identifiers cannot be bound as
// parameters, so pass only literals for them.
platform::Result<std::set<std::string>> namesOf(Pool& db, const char* view, const char* column,
                                                const char* table) {
  auto rows = db.query(std::string("SELECT ") + column + " FROM information_schema." + view +
                           " WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ?",
                       {Param{std::string(table)}});
  if (!rows) return rows.error();
  std::set<std::string> names;
  for (const auto& r : *rows)
    names.insert(r.str(0));
  // STATISTICS has one row per column of an index, so a column used by two indexes comes back
  // twice; the set folds such repeats.
  return names;
}

/// Adds the columns of `wanted` that `table` lacks.
platform::Status addMissingColumns(
    Pool& db, const char* table,
    std::initializer_list<std::pair<const char*, const char*>> wanted) {
  // Read once, before the loop, and not refreshed after an ALTER, so a name must not appear twice
  // in `wanted`.
  auto have = namesOf(db, "COLUMNS", "COLUMN_NAME", table);
  if (!have) return have.error();
  for (const auto& [name, type] : wanted) {
    if (have->count(name) != 0) continue;
    // One ALTER for each column. MySQL commits each at once, so after a failure the columns
    // already added stay, and the next start, which reads the list afresh, continues with those
    // still lacking.
    auto added = db.exec(std::string("ALTER TABLE ") + table + " ADD COLUMN " + name + " " + type);
    if (!added) return added.error();
  }
  return platform::okStatus();
}

/// Adds the indexes of `wanted` (first column, statement) whose first column has none.
platform::Status addMissingIndexes(
    Pool& db, const char* table,
    std::initializer_list<std::pair<const char*, const char*>> wanted) {
  // The check goes by column and not by index name, so an index that an older table has under
  // another name is not built a second time.
  auto indexed = namesOf(db, "STATISTICS", "COLUMN_NAME", table);
  if (!indexed) return indexed.error();
  // `column` serves only for the lookup; the statement is run as it stands, so the two must be
  // kept in step by hand.
  for (const auto& [column, statement] : wanted) {
    if (indexed->count(column) != 0) continue;
    auto added = db.exec(statement);
    if (!added) return added.error();
  }
  return platform::okStatus();
}

// A NULL rotated_at marks a token not yet exchanged for a successor, and a NULL family_id marks
// the first token of a chain. The column list appears twice, in the CREATE for new tables and in
// the list for older ones; a new column belongs in both.
platform::Status ensureRefreshTokens(Pool& db) {
  auto created =
      db.exec(std::string("CREATE TABLE IF NOT EXISTS orvane_refresh_tokens ("
                          "id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT, "
                          "customer_id BIGINT UNSIGNED NOT NULL, "
                          "token_hash VARCHAR(64) NOT NULL, "
                          "expires_at DATETIME(3) NOT NULL, "
                          "created_at DATETIME(3) NULL, "
                          "family_id BIGINT UNSIGNED NULL, "
                          "rotated_at DATETIME(3) NULL, "
                          "PRIMARY KEY (id), "
                          "UNIQUE KEY idx_orvane_refresh_tokens_token_hash (token_hash), "
                          "KEY idx_orvane_refresh_tokens_customer_id (customer_id), "
                          "KEY idx_orvane_refresh_tokens_family_id (family_id)") +
              kTableOptions);
  if (!created) return created.error();
  // An older table may lack columns or indexes; add what is missing, leave the rest alone.
  if (auto st = addMissingColumns(db, "orvane_refresh_tokens",
                                  {{"customer_id", "BIGINT UNSIGNED NOT NULL"},
                                   {"token_hash", "VARCHAR(64) NOT NULL"},
                                   {"expires_at", "DATETIME(3) NOT NULL"},
                                   {"created_at", "DATETIME(3) NULL"},
                                   {"family_id", "BIGINT UNSIGNED NULL"},
                                   {"rotated_at", "DATETIME(3) NULL"}});
      !st) {
    return st;
  }
  // Must follow the columns: on a table that had no family_id, the index on it could not be
  // created before the column exists.
  return addMissingIndexes(
      db, "orvane_refresh_tokens",
      {{"token_hash",
        "ALTER TABLE orvane_refresh_tokens ADD UNIQUE INDEX idx_orvane_refresh_tokens_token_hash "
        "(token_hash)"},
       {"customer_id",
        "ALTER TABLE orvane_refresh_tokens ADD INDEX idx_orvane_refresh_tokens_customer_id "
        "(customer_id)"},
       {"family_id",
        "ALTER TABLE orvane_refresh_tokens ADD INDEX idx_orvane_refresh_tokens_family_id "
        "(family_id)"}});
}

platform::Status ensureAccountAccess(Pool& db) {
  // Asked before the CREATE, because afterwards the table exists either way and a first start
  // could no longer be told from a later one.
  auto existing = namesOf(db, "TABLES", "TABLE_NAME", "orvane_account_access");
  if (!existing) return existing.error();
  const bool isNew = existing->empty();
  auto created = db.exec(std::string("CREATE TABLE IF NOT EXISTS orvane_account_access ("
                                     "customer_id BIGINT UNSIGNED NOT NULL, "
                                     "approved_at DATETIME(3) NULL, "
                                     "approved_by BIGINT UNSIGNED NULL, "
                                     "sessions_valid_after DATETIME(3) NULL, "
                                     "updated_at DATETIME(3) NULL, "
                                     "PRIMARY KEY (customer_id)") +
                         kTableOptions);
  if (!created) return created.error();
  // The back-fill below belongs to the first creation only. Run on each start, it would approve
  // accounts that verified their address since then and have no row here yet. It covers verified
  // accounts that are not deleted; others get no row from it.
  if (!isNew) return platform::okStatus();
  // Accounts made before approval existed keep the access they had. Two servers starting at
  // once both get here; the second one's rows are already there.
  auto approved = db.exec(
      "INSERT IGNORE INTO orvane_account_access (customer_id, approved_at, updated_at) "
      "SELECT id, NOW(3), NOW(3) FROM orvane_customers WHERE email_verified = 1 AND "
      "deleted_at IS NULL");
  if (!approved) return approved.error();
  return platform::okStatus();
}

}  // namespace

// Runs the steps in turn and stops at the first error, leaving the tables made so far. Calling it
// again is harmless, since each step either tests for what exists or uses IF NOT EXISTS. On the
// first run orvane_customers must already be there, because ensureAccountAccess copies from it.
platform::Status Store::ensureTables() const {
  if (db_ == nullptr) return db::ErrNoDatabase;
  if (auto st = ensureRefreshTokens(*db_); !st) return st;
  if (auto st = ensureAccountAccess(*db_); !st) return st;
  // The primary key on token_hash lets revokeAccessToken insert the same token twice without an
  // error; the index on expires_at serves its clean-up of expired entries.
  auto revoked =
      db_->exec(std::string("CREATE TABLE IF NOT EXISTS orvane_revoked_access_tokens ("
                            "token_hash CHAR(64) NOT NULL, "
                            "expires_at DATETIME(3) NOT NULL, "
                            "PRIMARY KEY (token_hash), "
                            "KEY idx_orvane_revoked_access_tokens_expires_at (expires_at)") +
                kTableOptions);
  if (!revoked) return revoked.error();
  // Throttle::count depends on key_hash being the primary key: its ON DUPLICATE KEY UPDATE turns
  // the second failure of a key into an increment. A NULL blocked_until means no block.
  auto throttle =
      db_->exec(std::string("CREATE TABLE IF NOT EXISTS orvane_auth_throttle ("
                            "key_hash CHAR(64) NOT NULL, "
                            "failures INT NOT NULL DEFAULT 0, "
                            "window_start DATETIME(3) NOT NULL, "
                            "blocked_until DATETIME(3) NULL, "
                            "PRIMARY KEY (key_hash), "
                            "KEY idx_orvane_auth_throttle_window_start (window_start)") +
                kTableOptions);
  if (!throttle) return throttle.error();
  return platform::okStatus();
}

}  // namespace authService
