#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/product_description.hpp"
#include "app/service/langsService/lang_service.hpp"
#include "platform/core/error.hpp"
#include "platform/mysql/pool.hpp"

/// What is missing, stale or unreviewed of a shop's catalogue in each language.
namespace translationJobsService {

/// The state of one translatable field of a product in one language. The first rule that holds
/// decides, in this order:
/// - `Missing`: there is no row in the language, or the field's text is empty;
/// - `Stale`: a machine made the text (a provenance record) from a source text that has changed
///   since: the record's source digest is not `textDigest` of the current text of the same field
///   in the source language of the job that made it (a missing source row counts as empty text;
///   a record without a known job has no known source and is never stale);
/// - `Edited`: the text is no longer the one the machine wrote (the record's target digest, where
///   it has one, is not the current text's);
/// - `Reviewed`: a person accepted or saved the machine's text (the record names a reviewer);
/// - `Machine`: a machine's text that no person has reviewed;
/// - `Present`: a text without a provenance record, which a person wrote.
enum class FieldState { Missing, Stale, Machine, Edited, Reviewed, Present };

/// The states from the one most in need of work to the least, the order of a summary's counts:
/// missing, stale, machine, edited, reviewed, present.
inline constexpr std::array<FieldState, 6> kStatesWorstFirst = {
    FieldState::Missing, FieldState::Stale,    FieldState::Machine,
    FieldState::Edited,  FieldState::Reviewed, FieldState::Present};

/// The state's name in answers: "missing", "stale", "machine", "edited", "reviewed", "present".
std::string_view stateName(FieldState state);

/// What a provenance record says of a field's text.
struct ProvenanceFacts {
  /// `textDigest` of the source text the machine translated.
  std::string SourceDigest;
  /// `textDigest` of the text the machine wrote; none in records older than that digest.
  std::optional<std::string> TargetDigest;
  /// Whether a person reviewed it.
  bool Reviewed = false;
  /// The current text of the field in the source language of the job that made it ("" when the
  /// source row is missing); none when that language is unknown.
  std::optional<std::string> SourceText;
};

/// Everything the state of one field depends on.
struct FieldFacts {
  /// The field's current text; none when the language has no row.
  std::optional<std::string> Text;
  /// The field's provenance record, if any.
  std::optional<ProvenanceFacts> Provenance;
};

/// The state of a field by the rules of `FieldState`.
FieldState fieldState(const FieldFacts& facts);

/// The states of the eight translatable fields of one language, in the order of
/// `model::kUpdatableProductTextFields`.
using FieldStates = std::array<FieldState, model::kUpdatableProductTextFields.size()>;

/// One language's fields told in one badge: the worst state and how many fields are in each.
struct LanguageSummary {
  FieldState Worst = FieldState::Present;
  /// Indexed as `kStatesWorstFirst`.
  std::array<std::size_t, kStatesWorstFirst.size()> Counts{};
};

/// The summary of `states`.
LanguageSummary summarize(const FieldStates& states);

/// What a status listing asks for.
struct StatusQuery {
  std::uint64_t ShopID = 0;
  /// The language the names are listed in.
  std::uint64_t LangID = 0;
  /// Text a name of the product in any language of the shop contains; "" lists every product.
  std::string Query;
  /// Only this product (an editor's page asking whether its rows exist).
  std::optional<std::uint64_t> ProductID;
  /// Only products after this id: a reader that goes through every match pages by the last id
  /// it read, so a product that enters or leaves a filter between two pages shifts none of the
  /// others (an offset would skip or repeat one). The count is of the products after it, too.
  std::optional<std::uint64_t> AfterProductID;
  /// Only products with a field missing, stale or machine-made and unreviewed (state `Machine`)
  /// in these languages; the filters that are given must all hold.
  std::optional<std::uint64_t> MissingIn;
  std::optional<std::uint64_t> StaleIn;
  std::optional<std::uint64_t> UnreviewedIn;
  std::uint64_t Limit = 0;
  std::uint64_t Offset = 0;
};

/// One language of one product.
struct LanguageStatus {
  std::uint64_t LangID = 0;
  FieldStates Fields{};
  LanguageSummary Summary;
};

/// One product of the listing.
struct ProductStatus {
  std::uint64_t ProductID = 0;
  /// The name in the listed language; where that is empty, in the default language; else the
  /// first non-empty name by language id; "" when there is none.
  std::string Name;
  /// The language `Name` is in; 0 when there is none.
  std::uint64_t NameLangID = 0;
  /// One per active language, in the order of `StatusPage::Languages`.
  std::vector<LanguageStatus> Languages;
};

/// One page of the listing, in product id order, and how many products match in all.
struct StatusPage {
  /// The active languages the statuses are told for, in the language service's order.
  std::vector<model::Language> Languages;
  std::vector<ProductStatus> Items;
  std::uint64_t Count = 0;
};

/// Reads the status of a shop's products: the products are those with a row in any language of
/// the shop, so one without a row in a language is listed there with its fields missing.
class CatalogueStatus final {
 public:
  /// `db` or `langs` may be null: every read then fails with a database error.
  CatalogueStatus(platform::mysql::Pool* db, const langsService::LangService* langs)
      : db_(db), langs_(langs) {}

  /// The page `query` asks for, in five statements whatever its size: the active languages, the
  /// count, the page's product ids, their rows in every language, and their provenance records
  /// with their jobs' source languages. The filters are the states' rules written in SQL, with
  /// the digests made by the database (SHA-256 of the text in utf8mb4, as the server's
  /// connection reads it). `ErrJobUnknownLanguage` when the listed language or a filter's is not
  /// active; "database error: %w" around database failures. Count and page share no
  /// transaction, so a concurrent save may make them disagree by a product.
  platform::Result<StatusPage> Read(const StatusQuery& query) const;

 private:
  platform::mysql::Pool* db_;
  const langsService::LangService* langs_;
};

}  // namespace translationJobsService
