#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/time.hpp"

/// The glossary of the translation jobs: terms of one source→target language pair with the
/// translation they must get, or none when they stay as they are. These are the pure parts:
/// finding a term in a text, the prompt's glossary block and the check of a proposal.
namespace translationJobsService {

/// One entry of the glossary.
struct GlossaryEntry {
  std::uint64_t ID = 0;
  std::uint64_t SourceLangID = 0;
  std::uint64_t TargetLangID = 0;
  std::string Term;
  /// What the term becomes; empty when `DoNotTranslate`.
  std::string Translation;
  /// The term stays as it is in the translation.
  bool DoNotTranslate = false;
  /// The term, and what it becomes, match only with the same letter case.
  bool CaseSensitive = false;
  std::uint64_t CreatedBy = 0;
  std::optional<platform::TimePoint> CreatedAt;
  std::optional<platform::TimePoint> UpdatedAt;

  /// What a translation must hold where the source holds the term.
  [[nodiscard]] const std::string& expected() const { return DoNotTranslate ? Term : Translation; }
};

/// `text` with the upper-case letters of ASCII, Latin-1, Latin Extended-A (Polish, Czech, German
/// ...) and basic Cyrillic made lower-case. Only letters whose two cases take the same number of
/// bytes are changed, so every byte keeps its offset; other text stays as it is.
std::string foldCase(std::string_view text);

/// The text a reader sees of a field's `text`: for a markup field (`markup`) the text between
/// the tags with character references decoded (a named one other than amp, lt, gt, quot, apos
/// and nbsp as a space), each tag (and comment) read as a space, so that no term is found in an
/// element name or an attribute; for the other fields `text` itself.
std::string visibleText(std::string_view text, bool markup);

/// Whether `term` occurs in `text` as a whole word (or words): no letter or digit right before
/// it when it begins with one, none right after it when it ends with one. Without
/// `caseSensitive`, letters match in either case (`foldCase`). An empty term occurs nowhere.
bool containsTerm(std::string_view text, std::string_view term, bool caseSensitive);

/// The entries of `entries` whose term occurs in `text` (visible text already), in their order.
/// Where a term's occurrences all lie inside occurrences of longer terms of other entries
/// ("wheel" inside "steering wheel"), the longer term is what the text says and the shorter
/// entry is left out.
std::vector<GlossaryEntry> entriesIn(const std::vector<GlossaryEntry>& entries,
                                     std::string_view text);

/// The prompt's glossary block for `entries`: a line "Glossary:", then one line per entry,
/// `"X" → "Y"` or `"Z" must stay "Z"`; "" without entries.
std::string glossaryBlock(const std::vector<GlossaryEntry>& entries);

/// An entry a proposal does not respect: the source holds the term, the proposal lacks what it
/// must become.
struct GlossaryFinding {
  std::string Term;
  std::string Expected;
};

/// The entries of `entries` that the proposal of a field breaks: those `entriesIn` finds in the
/// visible `source` whose `expected()` text the visible `proposal` does not hold as a whole
/// word, with the entry's letter case rule. `markup` as `visibleText` reads it.
std::vector<GlossaryFinding> checkGlossary(const std::vector<GlossaryEntry>& entries,
                                           std::string_view source, std::string_view proposal,
                                           bool markup);

/// The findings as the proposals' warnings column keeps them and the proposals list shows them:
/// a JSON array of {"check": "glossary", "term", "expected"}; "" without findings.
std::string warningsJson(const std::vector<GlossaryFinding>& findings);

}  // namespace translationJobsService
