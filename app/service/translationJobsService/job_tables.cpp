// The tables of the translation jobs, made when the server starts and they are missing. The
// shop's own product texts table is never changed.

#include <array>
#include <string>
#include <string_view>

#include "app/db/db.hpp"
#include "app/service/translationJobsService/translation_jobs_service.hpp"

namespace translationJobsService {
namespace {

// The same statements as db/schema.sql, which a new database is made with.
constexpr std::array<std::string_view, 5> kTables{{
    "CREATE TABLE IF NOT EXISTS orvane_translation_jobs ("
    "id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT, "
    "created_by BIGINT UNSIGNED NOT NULL, "
    "shop_id BIGINT UNSIGNED NOT NULL, "
    "source_lang_id BIGINT UNSIGNED NOT NULL, "
    "target_lang_ids VARCHAR(500) NOT NULL, "
    "fields VARCHAR(500) NOT NULL, "
    "mode VARCHAR(16) NOT NULL DEFAULT 'fill-empty', "
    "apply VARCHAR(16) NOT NULL DEFAULT 'review', "
    "state VARCHAR(16) NOT NULL DEFAULT 'queued', "
    "items_total INT UNSIGNED NOT NULL DEFAULT 0, "
    "items_queued INT UNSIGNED NOT NULL DEFAULT 0, "
    "items_running INT UNSIGNED NOT NULL DEFAULT 0, "
    "items_done INT UNSIGNED NOT NULL DEFAULT 0, "
    "items_failed INT UNSIGNED NOT NULL DEFAULT 0, "
    "items_cancelled INT UNSIGNED NOT NULL DEFAULT 0, "
    "tokens_in BIGINT UNSIGNED NOT NULL DEFAULT 0, "
    "tokens_out BIGINT UNSIGNED NOT NULL DEFAULT 0, "
    "stop_reason VARCHAR(500) NULL, "
    "created_at DATETIME(3) NOT NULL DEFAULT CURRENT_TIMESTAMP(3), "
    "started_at DATETIME(3) NULL, "
    "finished_at DATETIME(3) NULL, "
    "updated_at DATETIME(3) NOT NULL DEFAULT CURRENT_TIMESTAMP(3), "
    "PRIMARY KEY (id), "
    "KEY idx_orvane_translation_jobs_state (state), "
    "KEY idx_orvane_translation_jobs_shop_id (shop_id, id)"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci",

    "CREATE TABLE IF NOT EXISTS orvane_translation_job_items ("
    "id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT, "
    "job_id BIGINT UNSIGNED NOT NULL, "
    "product_id BIGINT UNSIGNED NOT NULL, "
    "target_lang_id BIGINT UNSIGNED NOT NULL, "
    "state VARCHAR(16) NOT NULL DEFAULT 'queued', "
    "attempts INT UNSIGNED NOT NULL DEFAULT 0, "
    "lease_owner VARCHAR(64) NULL, "
    "lease_expires DATETIME(3) NULL, "
    "last_error VARCHAR(500) NULL, "
    "tokens_in BIGINT UNSIGNED NOT NULL DEFAULT 0, "
    "tokens_out BIGINT UNSIGNED NOT NULL DEFAULT 0, "
    "updated_at DATETIME(3) NOT NULL DEFAULT CURRENT_TIMESTAMP(3), "
    "PRIMARY KEY (id), "
    "UNIQUE KEY idx_orvane_translation_job_items_key (job_id, product_id, target_lang_id), "
    "KEY idx_orvane_translation_job_items_claim (state, lease_expires), "
    "KEY idx_orvane_translation_job_items_job_state (job_id, state)"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci",

    "CREATE TABLE IF NOT EXISTS orvane_translation_proposals ("
    "id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT, "
    "item_id BIGINT UNSIGNED NOT NULL, "
    "job_id BIGINT UNSIGNED NOT NULL, "
    "product_id BIGINT UNSIGNED NOT NULL, "
    "shop_id BIGINT UNSIGNED NOT NULL, "
    "lang_id BIGINT UNSIGNED NOT NULL, "
    "field VARCHAR(64) NOT NULL, "
    "text MEDIUMTEXT NOT NULL, "
    "source_digest CHAR(64) NOT NULL, "
    "target_digest CHAR(64) NULL, "
    "model VARCHAR(100) NOT NULL, "
    "created_at DATETIME(3) NOT NULL DEFAULT CURRENT_TIMESTAMP(3), "
    "state VARCHAR(16) NOT NULL DEFAULT 'pending', "
    "reviewed_by BIGINT UNSIGNED NULL, "
    "reviewed_at DATETIME(3) NULL, "
    "PRIMARY KEY (id), "
    "KEY idx_orvane_translation_proposals_job (job_id, state), "
    "KEY idx_orvane_translation_proposals_item (item_id)"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci",

    "CREATE TABLE IF NOT EXISTS orvane_translation_provenance ("
    "product_id BIGINT UNSIGNED NOT NULL, "
    "shop_id BIGINT UNSIGNED NOT NULL, "
    "lang_id BIGINT UNSIGNED NOT NULL, "
    "field VARCHAR(64) NOT NULL, "
    "source_digest CHAR(64) NOT NULL, "
    "target_digest CHAR(64) NULL, "
    "model VARCHAR(100) NOT NULL, "
    "job_id BIGINT UNSIGNED NULL, "
    "applied_at DATETIME(3) NOT NULL DEFAULT CURRENT_TIMESTAMP(3), "
    "reviewed_by BIGINT UNSIGNED NULL, "
    "PRIMARY KEY (product_id, shop_id, lang_id, field)"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci",

    "CREATE TABLE IF NOT EXISTS orvane_translation_usage ("
    "day DATE NOT NULL, "
    "tokens_in BIGINT UNSIGNED NOT NULL DEFAULT 0, "
    "tokens_out BIGINT UNSIGNED NOT NULL DEFAULT 0, "
    "requests BIGINT UNSIGNED NOT NULL DEFAULT 0, "
    "PRIMARY KEY (day)"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci",
}};

}  // namespace

// Works in two passes: the first creates the tables that do not exist, the second adds a column to
// tables that were created without it. The order matters, since the second pass alters tables that
// the first has made sure exist. MySQL commits each of these statements by itself, so an error
// return undoes nothing: if the third CREATE fails, the first two tables stay. Calling it again is
// the way to carry on, because steps already done are passed over.
platform::Status ensureTables(platform::mysql::Pool* db) {
  // Tested before the first use of the pointer; a server without a database gets this error rather
  // than a crash.
  if (db == nullptr) return db::ErrNoDatabase;
  for (const std::string_view statement : kTables) {
    // IF NOT EXISTS makes this succeed for a table that is already there, but it leaves that
    // table's columns as they are, even where they differ from the statement. Editing a statement
    // above therefore reaches new tables only; an existing one needs an ALTER, as below.
    if (auto created = db->exec(statement); !created) return created.error();
  }
  // Proposals made before they kept the target's text digest, and provenance records made
  // before they kept the applied text's, gain the column (NULL: unknown).
  for (const std::string_view table : {std::string_view("orvane_translation_proposals"),
                                       std::string_view("orvane_translation_provenance")}) {
    // COUNT without GROUP BY gives exactly one row, so a missing column shows as the number 0 and
    // not as an absent row. DATABASE() limits the search to the connection's current schema; a
    // table of the same name in another schema on the server does not count. Here the table name
    // is compared as a value and can be bound, while in the ALTER it is an identifier, which a
    // placeholder cannot stand for.
    auto present = db->first(
        "SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
        "AND TABLE_NAME = ? AND COLUMN_NAME = 'target_digest'",
        {std::string(table)});
    if (!present) return present.error();
    // A table just created above already has the column, counts 1 and is skipped; an older one
    // counts 0 and goes on to the ALTER. Without this test the ALTER would fail on a duplicate
    // column at the next start, and the whole call with it.
    if (present->u64(0) != 0) continue;
    // The table name comes from the fixed list above.
    if (auto added = db->exec("ALTER TABLE " + std::string(table) +
                              " ADD COLUMN target_digest CHAR(64) NULL AFTER source_digest");
        !added) {
      // Ends the call before the next table is looked at. If the proposals table fails here, the
      // provenance table is not checked until the next call.
      return added.error();
    }
  }
  // Reached only when every CREATE succeeded and both tables were found with the column or gained
  // it.
  return platform::okStatus();
}

}  // namespace translationJobsService
