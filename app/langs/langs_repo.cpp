/*
 * Reads languages and translations from MySQL into the model records and keeps the counter that
 * tells when the translations changed. The single-language lookups differ only in their WHERE
 * clause and share one helper, while the translation load runs one query for the rows and three
 * more for their relations, then joins them in memory. Every public call ends with
 * `db::ErrNoDatabase` when there is no pool, and hands a failed query's error back to the caller.
 * The version table must exist before the version is read or raised.
 */
#include "app/langs/langs_repo.hpp"

#include <set>
#include <unordered_map>

#include "app/db/db.hpp"
#include "platform/mysql/retry.hpp"

namespace langs {
namespace {

using platform::mysql::Param;
using platform::mysql::Row;

// `languageFromRow` reads these columns by position, so a column added, removed or moved here must
// change its indexes too. The trailing space matters because callers append their WHERE directly.
constexpr const char* kLanguageColumns =
    "SELECT id, created_at, updated_at, deleted_at, name, iso_code, lang_code, date_format, "
    "date_format_short, rtl, is_default, active, flag FROM orvane_language ";

model::Language languageFromRow(const Row& r) {
  model::Language l;
  l.ID = r.u64(0);
  // `CreatedAt` is not optional, so a NULL becomes the default time point, whereas the next two
  // times keep NULL as unset.
  l.CreatedAt = r.time(1).value_or(platform::TimePoint{});
  l.UpdatedAt = r.time(2);
  l.DeletedAt = r.time(3);
  l.Name = r.str(4);
  l.ISOCode = r.str(5);
  l.LangCode = r.str(6);
  l.DateFormat = r.str(7);
  l.DateFormatShort = r.str(8);
  l.RTL = r.boolean(9);
  l.IsDefault = r.boolean(10);
  l.Active = r.boolean(11);
  l.Flag = r.str(12);
  return l;
}

// Builds the list for an IN clause: 3 gives "?,?,?". For 0 the text is empty, and MySQL rejects
// "IN ()", so callers need at least one value.
std::string placeholders(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i)
    out.append(i == 0 ? "?" : ",?");
  return out;
}

}  // namespace

// `where` is pasted into the statement as it is, so it holds fixed text only and values travel in
// `params`. The ordering by id makes the result definite when several rows match.
platform::Result<model::Language> LangsRepo::firstLanguage(const std::string& where,
                                                           const std::vector<Param>& params,
                                                           std::source_location loc) const {
  if (db_ == nullptr) return db::ErrNoDatabase;
  auto row =
      db_->first(std::string(kLanguageColumns) + where + " ORDER BY id LIMIT 1", params, loc);
  if (!row) return row.error();
  return languageFromRow(*row);
}

platform::Result<std::vector<model::Language>> LangsRepo::GetActive() const {
  if (db_ == nullptr) return db::ErrNoDatabase;
  auto* pool = db_;
  auto rows = pool->query(std::string(kLanguageColumns) + "WHERE active = ? AND deleted_at IS NULL",
                          {Param{true}});
  if (!rows) return rows.error();
  std::vector<model::Language> out;
  out.reserve(rows->size());
  for (const auto& r : *rows)
    out.push_back(languageFromRow(r));
  return out;
}

platform::Result<std::vector<model::Translation>> LangsRepo::GetAllTranslations() const {
  if (db_ == nullptr) return db::ErrNoDatabase;
  auto* pool = db_;
  auto rows =
      pool->query("SELECT lang_id, scope_id, component_id, `key`, data FROM orvane_translations");
  if (!rows) return rows.error();
  std::vector<model::Translation> out;
  out.reserve(rows->size());
  // Sets keep each id once, so 500 rows in two languages bind only two language ids below.
  std::set<std::uint64_t> langIds;
  std::set<std::uint64_t> scopeIds;
  std::set<std::uint64_t> componentIds;
  for (const auto& r : *rows) {
    model::Translation t;
    t.LangID = r.u64(0);
    t.ScopeID = r.u64(1);
    t.ComponentID = r.u64(2);
    t.Key = r.str(3);
    t.Data = r.text(4);
    langIds.insert(t.LangID);
    scopeIds.insert(t.ScopeID);
    componentIds.insert(t.ComponentID);
    out.push_back(std::move(t));
  }
  // Past this point each set holds at least one id, which the IN lists below depend on.
  if (out.empty()) return out;

  // One query per relation, as the ids of the result name them.
  const auto idParams = [](const std::set<std::uint64_t>& ids) {
    std::vector<Param> params;
    params.reserve(ids.size());
    for (const auto id : ids)
      params.emplace_back(id);
    return params;
  };
  // Only languages are filtered by deletion; a deleted one is absent from the result, so its
  // translations find no match in the join.
  auto languages = pool->query(std::string(kLanguageColumns) + "WHERE id IN (" +
                                   placeholders(langIds.size()) + ") AND deleted_at IS NULL",
                               idParams(langIds));
  if (!languages) return languages.error();
  auto scopes = pool->query(
      "SELECT id, name FROM orvane_scopes WHERE id IN (" + placeholders(scopeIds.size()) + ")",
      idParams(scopeIds));
  if (!scopes) return scopes.error();
  auto components = pool->query("SELECT id, name FROM orvane_components WHERE id IN (" +
                                    placeholders(componentIds.size()) + ")",
                                idParams(componentIds));
  if (!components) return components.error();

  std::unordered_map<std::uint64_t, model::Language> langById;
  for (const auto& r : *languages)
    langById.emplace(r.u64(0), languageFromRow(r));
  std::unordered_map<std::uint64_t, model::Scope> scopeById;
  for (const auto& r : *scopes)
    scopeById.emplace(r.u64(0), model::Scope{r.u64(0), r.str(1)});
  std::unordered_map<std::uint64_t, model::Component> componentById;
  for (const auto& r : *components)
    componentById.emplace(r.u64(0), model::Component{r.u64(0), r.str(1)});
  // A translation whose id has no match stays in the result with that relation unset.
  for (auto& t : out) {
    if (const auto it = langById.find(t.LangID); it != langById.end()) t.Language = it->second;
    if (const auto it = scopeById.find(t.ScopeID); it != scopeById.end()) t.Scope = it->second;
    if (const auto it = componentById.find(t.ComponentID); it != componentById.end()) {
      t.Component = it->second;
    }
  }
  return out;
}

platform::Result<model::Language> LangsRepo::GetDefault() const {
  return firstLanguage("WHERE is_default = ? AND deleted_at IS NULL", {Param{true}});
}

platform::Result<model::Language> LangsRepo::GetByISOCode(const std::string& isoCode) const {
  // Without a code the lookup takes the lowest id that is not deleted, which need be neither the
  // default language nor an active one.
  if (isoCode.empty()) return firstLanguage("WHERE deleted_at IS NULL", {});
  return firstLanguage("WHERE iso_code = ? AND deleted_at IS NULL", {Param{isoCode}});
}

platform::Result<model::Language> LangsRepo::GetById(std::uint64_t id) const {
  if (id == 0) return firstLanguage("WHERE deleted_at IS NULL", {});
  return firstLanguage("WHERE id = ? AND deleted_at IS NULL", {Param{id}});
}

// The same statement as db/schema.sql, which a new database is made with.
platform::Status LangsRepo::ensureVersionTable() const {
  if (db_ == nullptr) return db::ErrNoDatabase;
  // An existing table is left as it is, so calling this repeatedly does no harm.
  auto created = db_->exec(
      "CREATE TABLE IF NOT EXISTS orvane_translations_version ("
      "id TINYINT UNSIGNED NOT NULL, "
      "version BIGINT UNSIGNED NOT NULL DEFAULT 0, "
      "updated_at DATETIME(3) NOT NULL DEFAULT CURRENT_TIMESTAMP(3), "
      "PRIMARY KEY (id)"
      ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci");
  if (!created) return created.error();
  return platform::okStatus();
}

platform::Result<std::uint64_t> LangsRepo::translationsVersion() const {
  if (db_ == nullptr) return db::ErrNoDatabase;
  auto rows = db_->query("SELECT version FROM orvane_translations_version WHERE id = 1");
  if (!rows) return rows.error();
  // A table without its row reads as 0, and the first raise inserts 1, so that raise already shows
  // as a change.
  return rows->empty() ? std::uint64_t{0} : rows->front().u64(0);
}

platform::Status LangsRepo::bumpTranslationsVersion() const {
  if (db_ == nullptr) return db::ErrNoDatabase;
  // The fixed id 1 makes every insert after the first hit the primary key and become an increment.
  // The database does the addition, so two servers raising 7 at once end at 9 and neither raise is
  // lost.
  auto bumped = platform::mysql::retryOnConflict([this] {
    return db_->exec(
        "INSERT INTO orvane_translations_version (id, version, updated_at) VALUES (1, 1, NOW(3)) "
        "ON DUPLICATE KEY UPDATE version = version + 1, updated_at = NOW(3)");
  });
  if (!bumped) return bumped.error();
  return platform::okStatus();
}

}  // namespace langs
