/*
 * Stores glossary entries in a MySQL table and reads them back as GlossaryEntry values. Create and
 * Update take the same path: the input is trimmed and validated, checked against the languages and
 * terms already stored, written, and then read back through Get. Every row passes through entryOf
 * on its way out, and both writes bind their values through valuesOf, so the SQL texts and these
 * two helpers depend on each other's order. The service holds no state but the pool pointer, which
 * its public methods test before use.
 */
#include "app/service/translationJobsService/glossary_service.hpp"

#include <utility>

#include "app/db/db.hpp"
#include "app/utils/responseErrors/response_errors.hpp"
#include "platform/core/text.hpp"
#include "platform/mysql/like.hpp"

namespace translationJobsService {
namespace {

using platform::mysql::Param;
using platform::mysql::Row;

// The column order is a contract with entryOf, which reads by position. Readers append their own
// clause, so that clause must begin with a space.
constexpr std::string_view kColumns =
    "SELECT id, source_lang_id, target_lang_id, term, translation, do_not_translate, "
    "case_sensitive, created_by, created_at, updated_at FROM orvane_translation_glossary";
// Counts matching rows, so two different active languages give 2. The same id passed twice would
// give at most 1.
constexpr std::string_view kActiveLanguages =
    "SELECT COUNT(*) FROM orvane_language WHERE active = 1 AND deleted_at IS NULL AND id IN (?, ?)";
// The last placeholder leaves out one row, so an entry being updated doesn't collide with itself.
constexpr std::string_view kSameTerm =
    "SELECT id FROM orvane_translation_glossary WHERE source_lang_id = ? AND target_lang_id = ? "
    "AND term_key = LOWER(?) AND id <> ?";
constexpr std::string_view kInsert =
    "INSERT INTO orvane_translation_glossary (source_lang_id, target_lang_id, term, translation, "
    "do_not_translate, case_sensitive, created_by, created_at, updated_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, NOW(3), NOW(3))";
// The first six placeholders follow valuesOf and the id comes last. The creator and creation time
// are left untouched.
constexpr std::string_view kUpdate =
    "UPDATE orvane_translation_glossary SET source_lang_id = ?, target_lang_id = ?, term = ?, "
    "translation = ?, do_not_translate = ?, case_sensitive = ?, updated_at = NOW(3) WHERE id = ?";
constexpr std::string_view kDelete = "DELETE FROM orvane_translation_glossary WHERE id = ?";
constexpr std::string_view kSearch = " AND term_key LIKE LOWER(?) ESCAPE '!'";
// The text ends in '!' with its quotes, so the character at size - 2 is the escape itself.
// Changing kLikeEscape alone then stops the build instead of breaking searches that hold
// wildcards.
static_assert(kSearch.substr(kSearch.size() - 2, 1) ==
                  std::string_view(&platform::mysql::kLikeEscape, 1),
              "the ESCAPE clause names kLikeEscape");

// The indexes follow kColumns; a column added in the middle there shifts all later ones here. A
// NULL translation becomes an empty string.
GlossaryEntry entryOf(const Row& r) {
  GlossaryEntry e;
  e.ID = r.u64(0);
  e.SourceLangID = r.u64(1);
  e.TargetLangID = r.u64(2);
  e.Term = r.str(3);
  e.Translation = r.text(4).value_or("");
  e.DoNotTranslate = r.boolean(5);
  e.CaseSensitive = r.boolean(6);
  e.CreatedBy = r.u64(7);
  e.CreatedAt = r.time(8);
  e.UpdatedAt = r.time(9);
  return e;
}

// Gives the six values that kInsert and kUpdate share, in their placeholder order; the caller
// appends the seventh, the user id or the entry id. An untranslated term is stored with a NULL
// translation.
std::vector<Param> valuesOf(const GlossaryInput& input) {
  return {
      Param{input.SourceLangID},   Param{input.TargetLangID},
      Param{input.Term},           input.DoNotTranslate ? Param{nullptr} : Param{input.Translation},
      Param{input.DoNotTranslate}, Param{input.CaseSensitive}};
}

// What is trimmed from a term and a translation.
constexpr std::string_view kBlanks = " \t\r\n";

// Runs after trimming, so it finds only inner breaks. One of those would split the entry's line in
// glossaryBlock.
bool hasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

// Trimming comes first so that the limits apply to what is stored, and a term of blanks alone
// counts as empty. With several faults, the first check that fails decides the error.
platform::Status validateGlossaryInput(GlossaryInput& input) {
  input.Term = std::string(platform::trimAscii(input.Term, kBlanks));
  input.Translation = std::string(platform::trimAscii(input.Translation, kBlanks));
  const std::size_t termChars = platform::utf8Characters(input.Term);
  if (termChars == 0 || termChars > kMaxGlossaryTermChars || hasLineBreak(input.Term)) {
    return responseErrors::ErrGlossaryTerm;
  }
  if (input.SourceLangID == input.TargetLangID) return responseErrors::ErrJobSameLanguage;
  const std::size_t translationChars = platform::utf8Characters(input.Translation);
  // An untranslated term accepts a translation of blanks, since it's already trimmed to nothing
  // here.
  if (input.DoNotTranslate
          ? translationChars != 0
          : (translationChars == 0 || translationChars > kMaxGlossaryTranslationChars ||
             hasLineBreak(input.Translation))) {
    return responseErrors::ErrGlossaryTranslation;
  }
  return platform::okStatus();
}

// Passes the pool's error on as it is, whereas the service methods wrap theirs with databaseError.
platform::Result<std::vector<GlossaryEntry>> readGlossary(platform::mysql::Pool& db,
                                                          std::uint64_t sourceLangID,
                                                          std::uint64_t targetLangID) {
  auto rows = db.query(
      std::string(kColumns) + " WHERE source_lang_id = ? AND target_lang_id = ? ORDER BY term_key",
      {Param{sourceLangID}, Param{targetLangID}});
  if (!rows) return rows.error();
  std::vector<GlossaryEntry> out;
  out.reserve(rows->size());
  for (const Row& r : *rows)
    out.push_back(entryOf(r));
  return out;
}

platform::Result<Page<GlossaryEntry>> GlossaryService::List(const GlossaryFilter& filter,
                                                            const PageRequest& page) const {
  if (db_ == nullptr) return db::databaseError(db::ErrNoDatabase);
  // The always-true condition lets each filter add its own " AND ...". Text and parameters must
  // grow together, as placeholders are bound by position.
  std::string where = " WHERE 1 = 1";
  std::vector<Param> params;
  if (filter.SourceLangID) {
    where += " AND source_lang_id = ?";
    params.emplace_back(*filter.SourceLangID);
  }
  if (filter.TargetLangID) {
    where += " AND target_lang_id = ?";
    params.emplace_back(*filter.TargetLangID);
  }
  if (filter.Search && !filter.Search->empty()) {
    where += kSearch;
    params.emplace_back(platform::mysql::likeContainsPattern(*filter.Search));
  }
  auto counted = db_->first("SELECT COUNT(*) FROM orvane_translation_glossary" + where, params);
  if (!counted) return db::databaseError(counted.error());
  Page<GlossaryEntry> out;
  out.Count = counted->u64(0);
  // A limit of 0 asks for the count alone. With 45 matches, offset 40 and limit 20 give the last
  // 5, while offset 45 returns here with no items.
  if (page.Limit == 0 || page.Offset >= out.Count) return out;
  // Added only now because the count query shares these parameters and has no placeholders for
  // limit and offset.
  params.emplace_back(page.Limit);
  params.emplace_back(page.Offset);
  auto rows = db_->query(std::string(kColumns) + where +
                             " ORDER BY source_lang_id, target_lang_id, term_key, id "
                             "LIMIT ? OFFSET ?",
                         params);
  if (!rows) return db::databaseError(rows.error());
  out.Items.reserve(rows->size());
  for (const Row& r : *rows)
    out.Items.push_back(entryOf(r));
  return out;
}

// Expects a validated input and a non-null db_. Create passes 0 as exceptID, having no row of its
// own to leave out; Update passes the entry's id.
platform::Status GlossaryService::checkStorable(const GlossaryInput& input,
                                                std::uint64_t exceptID) const {
  auto active =
      db_->first(kActiveLanguages, {Param{input.SourceLangID}, Param{input.TargetLangID}});
  if (!active) return db::databaseError(active.error());
  if (active->u64(0) != 2) return responseErrors::ErrJobUnknownLanguage;
  auto same = db_->query(kSameTerm, {Param{input.SourceLangID}, Param{input.TargetLangID},
                                     Param{input.Term}, Param{exceptID}});
  if (!same) return db::databaseError(same.error());
  if (!same->empty()) return responseErrors::ErrGlossaryDuplicate;
  return platform::okStatus();
}

platform::Result<GlossaryEntry> GlossaryService::Create(std::uint64_t userID,
                                                        GlossaryInput input) const {
  if (auto st = validateGlossaryInput(input); !st) return st.error();
  if (db_ == nullptr) return db::databaseError(db::ErrNoDatabase);
  if (auto st = checkStorable(input, 0); !st) return st.error();
  std::vector<Param> params = valuesOf(input);
  params.emplace_back(userID);
  auto inserted = db_->exec(kInsert, params);
  if (!inserted) {
    // Another request stored the term between the check and the insert: the unique key refused.
    if (auto st = checkStorable(input, 0); !st) return st.error();
    return db::databaseError(inserted.error());
  }
  // Reads the row back because the database sets its id and times.
  return Get(inserted->insertId);
}

platform::Result<GlossaryEntry> GlossaryService::Update(std::uint64_t id,
                                                        GlossaryInput input) const {
  if (auto st = validateGlossaryInput(input); !st) return st.error();
  if (db_ == nullptr) return db::databaseError(db::ErrNoDatabase);
  // Looked up first so that a missing entry is reported as such, ahead of any language or
  // duplicate error.
  if (auto found = Get(id); !found) return found.error();
  if (auto st = checkStorable(input, id); !st) return st.error();
  std::vector<Param> params = valuesOf(input);
  params.emplace_back(id);
  // MySQL by default counts changed rows, not matched ones; updated_at moves too, so saving the
  // same values again still counts.
  auto updated = db_->exec(kUpdate, params);
  if (!updated) {
    // As in Create, checking again turns a conflict with a concurrent write into its own error; if
    // nothing is found, the database error stands.
    if (auto st = checkStorable(input, id); !st) return st.error();
    return db::databaseError(updated.error());
  }
  // Removed meanwhile: the UPDATE matched nothing.
  if (updated->affectedRows == 0) return responseErrors::ErrGlossaryNotFound;
  return Get(id);
}

platform::Status GlossaryService::Delete(std::uint64_t id) const {
  if (db_ == nullptr) return db::databaseError(db::ErrNoDatabase);
  // No lookup is needed beforehand, as the affected row count tells whether the entry existed.
  auto deleted = db_->exec(kDelete, {Param{id}});
  if (!deleted) return db::databaseError(deleted.error());
  if (deleted->affectedRows == 0) return responseErrors::ErrGlossaryNotFound;
  return platform::okStatus();
}

platform::Result<GlossaryEntry> GlossaryService::Get(std::uint64_t id) const {
  if (db_ == nullptr) return db::databaseError(db::ErrNoDatabase);
  auto row = db_->first(std::string(kColumns) + " WHERE id = ?", {Param{id}});
  if (!row) {
    // Only the no-row result becomes the glossary's own error; other failures stay database
    // errors.
    if (row.error().is(platform::mysql::ErrRecordNotFound)) {
      return responseErrors::ErrGlossaryNotFound;
    }
    return db::databaseError(row.error());
  }
  return entryOf(*row);
}

}  // namespace translationJobsService
