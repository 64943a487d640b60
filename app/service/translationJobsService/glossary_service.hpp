#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/service/translationJobsService/glossary.hpp"
#include "app/service/translationJobsService/translation_jobs_service.hpp"
#include "platform/core/error.hpp"
#include "platform/mysql/pool.hpp"

namespace translationJobsService {

/// The longest term and the longest translation of an entry, in characters.
inline constexpr std::size_t kMaxGlossaryTermChars = 200;
inline constexpr std::size_t kMaxGlossaryTranslationChars = 200;

/// An entry as a request gives it, before anything is looked up.
struct GlossaryInput {
  std::uint64_t SourceLangID = 0;
  std::uint64_t TargetLangID = 0;
  std::string Term;
  std::string Translation;
  bool DoNotTranslate = false;
  bool CaseSensitive = false;
};

/// The checks of an entry that need no database, on the term and translation with their
/// surrounding spaces trimmed (`input` is trimmed in place): a term of 1 to
/// `kMaxGlossaryTermChars` characters without line breaks (else `ErrGlossaryTerm`); a source
/// different from the target (`ErrJobSameLanguage`); a translation of 1 to
/// `kMaxGlossaryTranslationChars` characters unless the term is not translated, and none when
/// it is not (`ErrGlossaryTranslation`).
platform::Status validateGlossaryInput(GlossaryInput& input);

/// Which entries a list shows; each set member narrows it.
struct GlossaryFilter {
  std::optional<std::uint64_t> SourceLangID;
  std::optional<std::uint64_t> TargetLangID;
  /// Terms containing this text, in any letter case.
  std::optional<std::string> Search;
};

/// The entries of one language pair, in term order, as the workers read them.
platform::Result<std::vector<GlossaryEntry>> readGlossary(platform::mysql::Pool& db,
                                                          std::uint64_t sourceLangID,
                                                          std::uint64_t targetLangID);

/// The glossary's entries: listing, creating, changing and removing them. One term per
/// language pair, compared without regard to letter case (the table's unique key is on the term
/// lower-cased), so "Brevando" and "brevando" are one entry, whatever their case rule; letters
/// with and without diacritics stay different ("żółw" is not "zolw").
class GlossaryService final {
 public:
  /// `db` may be null: every operation then fails with the database error.
  explicit GlossaryService(platform::mysql::Pool* db) : db_(db) {}

  /// The entries `filter` names, ordered by language pair and term.
  [[nodiscard]] platform::Result<Page<GlossaryEntry>> List(const GlossaryFilter& filter,
                                                           const PageRequest& page) const;
  /// Checks `input`, that both languages exist and are active (`ErrJobUnknownLanguage`) and
  /// that the pair has no such term yet (`ErrGlossaryDuplicate`), and stores it.
  [[nodiscard]] platform::Result<GlossaryEntry> Create(std::uint64_t userID,
                                                       GlossaryInput input) const;
  /// Replaces entry `id` with `input`, checked as `Create` checks it; `ErrGlossaryNotFound`
  /// when there is none.
  [[nodiscard]] platform::Result<GlossaryEntry> Update(std::uint64_t id, GlossaryInput input) const;
  /// Removes entry `id`; `ErrGlossaryNotFound` when there is none.
  [[nodiscard]] platform::Status Delete(std::uint64_t id) const;
  /// Entry `id`; `ErrGlossaryNotFound` when there is none.
  [[nodiscard]] platform::Result<GlossaryEntry> Get(std::uint64_t id) const;

 private:
  platform::Status checkStorable(const GlossaryInput& input, std::uint64_t exceptID) const;

  platform::mysql::Pool* db_;
};

}  // namespace translationJobsService
