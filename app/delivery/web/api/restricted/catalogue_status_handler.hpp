#pragma once

#include <optional>
#include <string>

#include "app/service/translationJobsService/catalogue_status.hpp"
#include "platform/core/error.hpp"
#include "platform/http/context.hpp"
#include "platform/http/router.hpp"

namespace restricted {

/// The listing a request asks for: productShopID and productLangID (required, as
/// `parseQueryIDs` reads them), query (optional, taken as it is), productID, afterProductID,
/// missingLangID, staleLangID and unreviewedLangID (optional ids; absent or empty: no such
/// filter), limit and offset (as `parsePageQuery` reads them); nullopt at the first bad value.
std::optional<translationJobsService::StatusQuery> parseStatusQuery(
    const platform::http::Context& ctx);

/// The answer of a listing: {"languages":[{"id","iso_code","name"}, ...],"items":[{"product_id",
/// "name","name_lang_id" (null without a name),"languages":[{"lang_id","state":the summary's
/// worst,"counts":{"missing":n,...,"present":n},"fields":{<field>:state, ...}}, ...]}, ...],
/// "count":n}; states by their names, counts and fields in their fixed orders.
std::string statusPageJson(const translationJobsService::StatusPage& page);

/// The status of a shop's catalogue per language, below
/// /api/v1/restricted/product-description.
class CatalogueStatusHandler final {
 public:
  explicit CatalogueStatusHandler(const translationJobsService::CatalogueStatus& status)
      : status_(&status) {}

  /// Registers the route on `group`.
  void Routes(const platform::http::Group& group) const;

  /// GET catalogue-status with the query `parseStatusQuery` reads: 200 with `statusPageJson`; a
  /// bad query 400, a language that is not active 400.
  platform::Status GetCatalogueStatus(platform::http::Context& ctx) const;

 private:
  const translationJobsService::CatalogueStatus* status_;
};

}  // namespace restricted
