// The primary keys of the tables the server owns, checked once at start. The shop's own product
// texts table is never changed.

#include <array>
#include <set>
#include <string>

#include "app/db/db.hpp"
#include "platform/log/log.hpp"

namespace db {
namespace {

struct OwnedTable {
  const char* name;
  const char* key;  // the key's columns, as ADD PRIMARY KEY names them
};

// Every table of db/schema.sql and of the tables the services make at start.
constexpr std::array<OwnedTable, 17> kOwnedTables{{
    {"orvane_customers", "id"},
    {"orvane_language", "id"},
    {"orvane_scopes", "id"},
    {"orvane_components", "id"},
    {"orvane_translations", "lang_id, scope_id, component_id, `key`"},
    {"orvane_translations_version", "id"},
    {"orvane_mail_outbox", "id"},
    {"orvane_refresh_tokens", "id"},
    {"orvane_account_access", "customer_id"},
    {"orvane_revoked_access_tokens", "token_hash"},
    {"orvane_auth_throttle", "key_hash"},
    {"orvane_translation_jobs", "id"},
    {"orvane_translation_job_items", "id"},
    {"orvane_translation_proposals", "id"},
    {"orvane_translation_provenance", "product_id, shop_id, lang_id, field"},
    {"orvane_translation_usage", "day"},
    {"orvane_translation_glossary", "id"},
}};

platform::Result<std::set<std::string>> names(platform::mysql::Pool& db, const char* sql) {
  auto rows = db.query(sql);
  if (!rows) return rows.error();
  std::set<std::string> out;
  for (const auto& r : *rows)
    out.insert(r.str(0));
  return out;
}

}  // namespace

platform::Status ensurePrimaryKeys(platform::mysql::Pool* db) {
  if (db == nullptr) return ErrNoDatabase;
  auto existing = names(
      *db, "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()");
  if (!existing) return existing.error();
  auto keyed = names(*db,
                     "SELECT TABLE_NAME FROM information_schema.TABLE_CONSTRAINTS WHERE "
                     "TABLE_SCHEMA = DATABASE() AND CONSTRAINT_TYPE = 'PRIMARY KEY'");
  if (!keyed) return keyed.error();
  for (const auto& table : kOwnedTables) {
    if (!existing->contains(table.name) || keyed->contains(table.name)) continue;
    std::string sql =
        std::string("ALTER TABLE ") + table.name + " ADD PRIMARY KEY (" + table.key + ")";
    if (std::string_view(table.key) == "id") {
      auto columns = db->query(
          "SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND "
          "TABLE_NAME = ? AND COLUMN_NAME = 'id'",
          {platform::mysql::Param{std::string(table.name)}});
      if (!columns) return columns.error();
      if (!columns->empty() && columns->front().u64(0) == 0) {
        // The rows are numbered as they are stored; nothing refers to a number before this.
        sql = std::string("ALTER TABLE ") + table.name +
              " ADD COLUMN id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY FIRST";
      }
    }
    if (auto added = db->exec(sql); !added) {
      platform::log::error("Primary key not added",
                           {{"table", table.name}, {"error", added.error().text()}});
      continue;
    }
    platform::log::print(std::string("Primary key added to ") + table.name);
  }
  return platform::okStatus();
}

}  // namespace db
