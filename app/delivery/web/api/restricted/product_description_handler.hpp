#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/config/config.hpp"
#include "app/service/productDescriptionService/product_description_service.hpp"
#include "app/service/translationJobsService/proposal_review.hpp"
#include "platform/core/error.hpp"
#include "platform/http/context.hpp"
#include "platform/http/message.hpp"
#include "platform/http/router.hpp"

/// The endpoints below /api/v1/restricted, which only signed-in users reach.
namespace restricted {

/// One id of the query: an optional sign and decimal digits within the signed 64-bit range,
/// nothing else. Negative values name no product, shop or language and are refused too.
std::optional<std::uint64_t> parseIDQuery(std::string_view text);

/// The ids under `keys`, parsed in that order with `parseIDQuery` (a missing key reads as "");
/// nullopt at the first that fails.
std::optional<std::vector<std::uint64_t>> parseQueryIDs(
    const platform::http::Context& ctx, std::initializer_list<std::string_view> keys);

/// The path of machine translation below the product-description group: a read that costs
/// money, so the cross-site guard treats it as changing state.
inline constexpr std::string_view kTranslatePath = "/translate-product-description";

/// The page size of a search when `limit` is absent or empty, and the largest one allowed.
inline constexpr std::uint64_t kSearchLimitDefault = 20;
inline constexpr std::uint64_t kSearchLimitMax = 100;

/// The `limit` of a search: "" (also for a missing key) gives `kSearchLimitDefault`; otherwise
/// a number written as `parseIDQuery` reads it, from 1 to `kSearchLimitMax`.
std::optional<std::uint64_t> parseSearchLimit(std::string_view text);

/// The `offset` of a search: "" (also for a missing key) gives 0; otherwise a number written as
/// `parseIDQuery` reads it.
std::optional<std::uint64_t> parseSearchOffset(std::string_view text);

/// The page a listing asks for.
struct PageQuery {
  std::uint64_t Limit = kSearchLimitDefault;
  std::uint64_t Offset = 0;
};

/// The `limit` and `offset` of a listing, read as `parseSearchLimit` and `parseSearchOffset`
/// read them; nullopt when either is bad.
std::optional<PageQuery> parsePageQuery(const platform::http::Context& ctx);

/// The search a request asks for, read in the order productShopID, productLangID (both required,
/// as `parseQueryIDs` reads them), query (optional, taken as it is), limit, offset; nullopt at
/// the first bad value.
std::optional<productDescriptionService::ProductSearch> parseSearchQuery(
    const platform::http::Context& ctx);

/// The answer of a search: {"items":[{"product_id","shop_id","lang_id","name"}, ...],"count":n}.
std::string searchPageJson(const productDescriptionService::ProductSearchPage& page);

/// The field map of a save, decoded by the body's content type: a JSON object of strings (null
/// counting as "", the literal null as no fields), or an URL-encoded or multipart form (the last
/// value of a repeated field wins, files are ignored). Any other body is an error.
platform::Result<productDescriptionService::Updates> decodeSaveBody(
    const platform::http::Request& request);

/// The entity tag of a row version: the version in double quotes, a strong validator.
std::string entityTag(std::string_view version);

/// The precondition of an `If-Match` field: none without the field; "*" asks only that the row
/// exists; otherwise a comma-separated list of entity tags, of which the strong ones name
/// versions (weak ones never match, as strong comparison requires). An empty field, an
/// unquoted tag or text after a tag is an error.
platform::Result<std::optional<productDescriptionService::SavePrecondition>> parseIfMatch(
    std::optional<std::string_view> field);

/// The path of the markup check below the product-description group.
inline constexpr std::string_view kCheckMarkupPath = "/check-markup";

/// The answer of the markup check: {"ok":true}, or {"ok":false,"error":<the invalid-markup
/// text>,"reason":…,"offset":…,"line":…,"column":…} with null for a place the check names none.
std::string markupCheckJson(const std::optional<productDescriptionService::MarkupFinding>& finding,
                            std::string_view errorText);

/// The answer of a save refused for a text's length: {"error":<the catalogue's text>,"field",
/// "length","limit","unit":"characters"|"bytes"}.
std::string tooLongJson(const productDescriptionService::TooLongText& tooLong,
                        std::string_view errorText);

/// The answer of the field limits: {"fields":{<field>:{"max_characters":n,"max_bytes":n|null}}}
/// for each of the eight updatable fields the limits name, in the fields' order.
std::string fieldLimitsJson(const productDescriptionService::FieldLimits& limits);

/// Reading, saving and machine-translating the texts of one product in one shop and language.
class ProductDescriptionHandler final {
 public:
  /// A save marks the provenance of the fields it wrote as reviewed by its account through
  /// `review` when there is one.
  ProductDescriptionHandler(const productDescriptionService::ProductDescriptionService& service,
                            const config::Config& cfg,
                            const translationJobsService::ProposalReview* review = nullptr)
      : productDescriptionService_(&service), config_(&cfg), review_(review) {}

  /// Registers the six routes on `group` (/api/v1/restricted/product-description).
  void Routes(const platform::http::Group& group) const;

  /// GET get-product-description?productID&productShopID&productLangID: the row as JSON, its
  /// version in `ETag`.
  platform::Status GetProductDescription(platform::http::Context& ctx) const;
  /// POST save-product-description?productID&productShopID&productLangID with the new texts;
  /// with `If-Match`, only while the row is still at a version it names (else 412). A text longer
  /// than its column holds is refused with a 400 naming the field and the limit, before anything
  /// is written. The saved fields' provenance records, where there are any, name the account as
  /// their reviewer.
  platform::Status SaveProductDescription(platform::http::Context& ctx) const;
  /// GET translate-product-description?productID&productShopID&productFromLangID&productToLangID:
  /// the translated row as JSON, unsaved.
  platform::Status TranslateProductDescription(platform::http::Context& ctx) const;

  /// POST check-markup with {"text": ...} (JSON or a form): whether a markup field holding the
  /// text would be saved, and if not the reason and its place.
  platform::Status CheckMarkup(platform::http::Context& ctx) const;

  /// GET search-product-descriptions?productShopID&productLangID[&query][&limit][&offset]: a page
  /// of the rows whose name contains the query, and how many there are.
  platform::Status SearchProductDescriptions(platform::http::Context& ctx) const;

  /// GET field-limits: the most each updatable field holds, from the shop table's columns.
  platform::Status GetFieldLimits(platform::http::Context& ctx) const;

  [[nodiscard]] const config::Config& config() const { return *config_; }

 private:
  // The 400 of a save refused by `err` for a text's length, naming the text of `updates`.
  platform::Status sendTooLong(platform::http::Context& ctx, const platform::Error& err,
                               const productDescriptionService::Updates& updates) const;

  const productDescriptionService::ProductDescriptionService* productDescriptionService_;
  const config::Config* config_;
  const translationJobsService::ProposalReview* review_;
};

}  // namespace restricted
