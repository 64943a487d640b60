#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/config/config.hpp"
#include "app/model/product_description.hpp"
#include "app/service/langsService/lang_service.hpp"
#include "app/service/productDescriptionService/field_limits.hpp"
#include "app/service/productDescriptionService/markup_check.hpp"
#include "app/service/productDescriptionService/markup_safety.hpp"
#include "app/service/productDescriptionService/translate.hpp"
#include "app/service/productDescriptionService/translation_slots.hpp"
#include "platform/core/error.hpp"
#include "platform/mysql/pool.hpp"

/// The shop's per-language product texts: reading a row, the validated save, and machine
/// translation through OpenAI.
namespace productDescriptionService {

/// The record member that holds updatable field `field`; null for any other name.
std::string model::ProductDescription::*updatableMember(std::string_view field);

/// The checks a save makes before it touches the database: every key must be an updatable
/// field (else `ErrBadField`), then each markup-checked field present must pass `isValidXHTML`
/// and then `checkMarkupSafety` under `policy` (else `ErrInvalidHTML`, wrapped in the field's
/// name and the reason: "usage: <script> element at byte 3: text is not in html format").
platform::Status validateUpdates(const Updates& updates, const MarkupPolicy& policy = {});

/// The text strictly between the first `start` in `str` and the first `end` after it; false and
/// "" when either marker is missing. An empty `start` matches at the beginning, an empty `end`
/// right after `start`.
std::pair<bool, std::string> GetStringInBetween(std::string_view str, std::string_view start,
                                                std::string_view end);

/// What a search of product names asks for: rows of one shop and language whose name contains
/// `Query` (every row when it is empty), `Limit` of them after skipping `Offset`.
struct ProductSearch {
  std::uint64_t ShopID = 0;
  std::uint64_t LangID = 0;
  std::string Query;
  std::uint64_t Limit = 0;
  std::uint64_t Offset = 0;
};

/// One row a search found: its key and its name.
struct ProductNameMatch {
  std::uint64_t ProductID = 0;
  std::uint64_t ShopID = 0;
  std::uint64_t LangID = 0;
  std::string Name;
};

/// One page of a search, ordered by product id, and how many rows match in all.
struct ProductSearchPage {
  std::vector<ProductNameMatch> Items;
  std::uint64_t Count = 0;
};

/// Who asks for a machine translation.
struct Requester {
  /// The account whose cap of running translations counts it; 0: none.
  std::uint64_t AccountID = 0;
  /// True once the asker no longer waits for the answer (asked about once a second while the
  /// API works); empty: it always waits.
  std::function<bool()> Gone;
};

/// A row together with its version: the SHA-256 digest (64 lower-case hex digits) of the twelve
/// text columns as they are stored, NULL told apart from "". Any change of a stored text changes
/// it; a save that writes the texts already there keeps it.
struct VersionedProductDescription {
  model::ProductDescription Row;
  std::string Version;
};

/// What a conditional save expects of the row: that it exists (`AnyVersion`) or that its version
/// is one of `Versions`. Checked and written in one statement, so no other save slips between.
struct SavePrecondition {
  bool AnyVersion = false;
  std::vector<std::string> Versions;
};

/// Reads and saves rows of `ps_product_lang` and translates them. Holds the database handle, the
/// OpenAI client and the running translations of each account, so one instance serves all
/// requests at once.
class ProductDescriptionService final {
 public:
  /// `db` may be null: every database step then fails with a database error. Saves check the
  /// markup texts under `policy`; an account may have `translationsPerAccount` translations
  /// running at once. Translations look their target language up in `langs`; without it every
  /// lookup fails as it does without a database.
  ProductDescriptionService(platform::mysql::Pool* db, OpenAIClient client,
                            MarkupPolicy policy = {},
                            size_t translationsPerAccount = kDefaultTranslationsPerAccount,
                            const langsService::LangService* langs = nullptr)
      : db_(db),
        client_(std::move(client)),
        policy_(std::move(policy)),
        slots_(std::make_unique<TranslationSlots>(translationsPerAccount)),
        langs_(langs) {}

  /// The server's service over `db` and `langs`, with an OpenAI client of the configuration's
  /// OpenAI section, the markup policy of its iframe hosts and its cap of translations.
  static std::unique_ptr<ProductDescriptionService> New(const config::Config& cfg,
                                                        platform::mysql::Pool* db,
                                                        const langsService::LangService& langs);

  /// The row with this key; "database error: %w" around the database's error, also around
  /// `ErrRecordNotFound` when there is no such row.
  platform::Result<model::ProductDescription> GetProductDescription(std::uint64_t productID,
                                                                    std::uint64_t shopID,
                                                                    std::uint64_t langID) const;

  /// `GetProductDescription` with the row's version, read in the same statement.
  platform::Result<VersionedProductDescription> GetVersionedProductDescription(
      std::uint64_t productID, std::uint64_t shopID, std::uint64_t langID) const;

  /// What a save's markup checks say of `text` under the service's policy: nothing when a markup
  /// field holding it would pass, else the reason and the place.
  [[nodiscard]] std::optional<MarkupFinding> CheckMarkup(std::string_view text) const {
    return findMarkupProblem(text, policy_);
  }

  /// The rows `search` asks for. The name matches by the collation of the `name` column, and
  /// `%`, `_` and `\` in the query match only themselves. Count and page are two statements
  /// without a transaction, so a concurrent save may make them disagree by a row. Database
  /// failures come back as "database error: %w".
  platform::Result<ProductSearchPage> SearchProductDescriptions(const ProductSearch& search) const;

  /// The limits of the texts (`readFieldLimits`), read once and then kept for the life of the
  /// service; a failed read is not kept, so the next call reads again. Database failures come
  /// back as "database error: %w".
  platform::Result<FieldLimits> GetFieldLimits() const;

  /// The first text of `updates` that its column cannot hold (`findTooLongText` over
  /// `GetFieldLimits`), for the answer of a refused save.
  platform::Result<std::optional<TooLongText>> FindTooLongText(const Updates& updates) const;

  /// Checks `updates` (`validateUpdates` under the service's policy), then their lengths against
  /// the column limits (`ErrTextTooLong` or, for a TEXT column's bytes, `ErrTextTooLongBytes`,
  /// wrapped in the field's name), inserts the row with empty texts when it is missing, then sets
  /// exactly the named columns to their values, unchanged. A save of the name gives a row whose
  /// `link_rewrite` is empty (a row this save inserts, or one a review inserted empty) the link
  /// made of that name (`linkRewriteFromName`, capped at its column); a row with a link keeps its
  /// own. Database failures come back as "database error: %w". With a `precondition` nothing is
  /// inserted, and a row that is missing or does not meet it is left as it is and answers
  /// `ErrRowChanged`.
  platform::Status SaveProductDescription(
      std::uint64_t productID, std::uint64_t shopID, std::uint64_t langID, const Updates& updates,
      const std::optional<SavePrecondition>& precondition = std::nullopt) const;

  /// The source row with its eight updatable texts machine-translated into the language
  /// `toLangID`, unsaved. First `ErrTooManyTranslations` when the requester's account has its
  /// cap of translations running; then database and language errors, before any request to
  /// OpenAI; then `ErrOpenAIResponseFail` (also when the requester went away, which ends the
  /// request to OpenAI) or `ErrOpenAIBadOutput`.
  platform::Result<model::ProductDescription> TranslateProductDescription(
      std::uint64_t productID, std::uint64_t shopID, std::uint64_t fromLangID,
      std::uint64_t toLangID, const Requester& requester = {}) const;

 private:
  // The save under `precondition`: nothing inserted, the check in the statement that writes.
  platform::Status saveIfUnchanged(const std::vector<platform::mysql::Param>& key,
                                   const Updates& updates, const SavePrecondition& precondition,
                                   const std::optional<std::string>& linkRewrite) const;

  platform::mysql::Pool* db_;
  OpenAIClient client_;
  MarkupPolicy policy_;
  std::unique_ptr<TranslationSlots> slots_;
  const langsService::LangService* langs_;
  // The column limits, once read.
  struct LimitsCache {
    std::mutex Mutex;
    std::optional<FieldLimits> Limits;
  };
  std::unique_ptr<LimitsCache> limits_ = std::make_unique<LimitsCache>();
};

}  // namespace productDescriptionService
