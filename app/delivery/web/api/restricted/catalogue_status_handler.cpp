/*
 * Answers how far a shop's catalogue is translated, per product and language. A request is parsed
 * into a StatusQuery, the status service reads one page for it, and statusPageJson writes that
 * page as nested JSON. Parsing is all or nothing: one bad value refuses the request before the
 * service is called. The id and paging parsers are shared with the product description endpoints,
 * so both read such values alike.
 */
#include "app/delivery/web/api/restricted/catalogue_status_handler.hpp"

#include <string_view>
#include <utility>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include "app/delivery/middleware/auth/auth_middleware.hpp"
#include "app/delivery/web/api/restricted/product_description_handler.hpp"
#include "app/utils/responseErrors/response_errors.hpp"

namespace restricted {
namespace {

using platform::http::Context;
using translationJobsService::kStatesWorstFirst;
using translationJobsService::stateName;

// An optional id of the query: absent or empty gives none; anything else must parse.
bool optionalID(const Context& ctx, std::string_view key, std::optional<std::uint64_t>& out) {
  // Empty text leaves `out` untouched, so the filter stays unset; a false return means bad input,
  // not absence. With "productID=" nothing is stored, with "productID=7" 7 is stored, and
  // "productID=x" returns false.
  const std::string text = ctx.query(key).value_or("");
  if (text.empty()) return true;
  out = parseIDQuery(text);
  return out.has_value();
}

}  // namespace

std::optional<translationJobsService::StatusQuery> parseStatusQuery(const Context& ctx) {
  const auto ids = parseQueryIDs(ctx, {"productShopID", "productLangID"});
  if (!ids) return std::nullopt;
  translationJobsService::StatusQuery query;
  // The ids come back in the order of the keys asked for, so these indexes must follow that list.
  query.ShopID = (*ids)[0];
  query.LangID = (*ids)[1];
  query.Query = ctx.query("query").value_or("");
  // The chain stops at the first bad id, and the half-filled query is dropped with it.
  if (!optionalID(ctx, "productID", query.ProductID) ||
      !optionalID(ctx, "afterProductID", query.AfterProductID) ||
      !optionalID(ctx, "missingLangID", query.MissingIn) ||
      !optionalID(ctx, "staleLangID", query.StaleIn) ||
      !optionalID(ctx, "unreviewedLangID", query.UnreviewedIn)) {
    return std::nullopt;
  }
  const auto page = parsePageQuery(ctx);
  if (!page) return std::nullopt;
  query.Limit = page->Limit;
  query.Offset = page->Offset;
  return query;
}

std::string statusPageJson(const translationJobsService::StatusPage& page) {
  boost::json::array languages;
  for (const model::Language& l : page.Languages) {
    languages.push_back(
        boost::json::object{{"id", l.ID}, {"iso_code", l.ISOCode}, {"name", l.Name}});
  }
  boost::json::array items;
  items.reserve(page.Items.size());
  for (const translationJobsService::ProductStatus& p : page.Items) {
    boost::json::array perLanguage;
    for (const translationJobsService::LanguageStatus& s : p.Languages) {
      boost::json::object counts;
      // Counts runs parallel to kStatesWorstFirst: entry i counts the state at position i.
      // Reordering one without the other would put numbers under the wrong names.
      for (std::size_t i = 0; i < kStatesWorstFirst.size(); ++i) {
        counts[stateName(kStatesWorstFirst[i])] = s.Summary.Counts[i];
      }
      boost::json::object fields;
      // Fields is paired by position in the same way, here with kUpdatableProductTextFields.
      for (std::size_t i = 0; i < model::kUpdatableProductTextFields.size(); ++i) {
        fields[model::kUpdatableProductTextFields[i].Column] = stateName(s.Fields[i]);
      }
      boost::json::object language;
      language["lang_id"] = s.LangID;
      language["state"] = stateName(s.Summary.Worst);
      language["counts"] = std::move(counts);
      language["fields"] = std::move(fields);
      perLanguage.push_back(std::move(language));
    }
    boost::json::object item;
    item["product_id"] = p.ProductID;
    item["name"] = p.Name;
    // A language id of 0 marks a product without a name, which clients see as null rather than as
    // an id.
    if (p.NameLangID != 0) {
      item["name_lang_id"] = p.NameLangID;
    } else {
      item["name_lang_id"] = nullptr;
    }
    item["languages"] = std::move(perLanguage);
    items.push_back(std::move(item));
  }
  boost::json::object answer;
  // This outer list describes the page's languages; the list inside each item refers to languages
  // by lang_id only.
  answer["languages"] = std::move(languages);
  answer["items"] = std::move(items);
  answer["count"] = page.Count;
  return boost::json::serialize(answer);
}

platform::Status CatalogueStatusHandler::GetCatalogueStatus(Context& ctx) const {
  // The guard sets the local; a route reached without it (a wiring fault) must not serve data.
  if (ctx.get(middleware::kUserIDLocal) == nullptr) {
    return responseErrors::sendError(ctx, responseErrors::ErrInvalidBody);
  }
  const auto query = parseStatusQuery(ctx);
  if (!query) return responseErrors::sendError(ctx, responseErrors::ErrBadAttribute);
  auto page = status_->Read(*query);
  if (!page) return responseErrors::sendError(ctx, page.error());
  ctx.sendJson(200, statusPageJson(*page));
  return platform::okStatus();
}

void CatalogueStatusHandler::Routes(const platform::http::Group& group) const {
  // No guard is installed here, so the group must already carry one that sets the user id, or the
  // handler refuses. The captured pointer requires this object to outlive the routes.
  const CatalogueStatusHandler* h = this;
  group.get("/catalogue-status", [h](Context& ctx) { return h->GetCatalogueStatus(ctx); });
}

}  // namespace restricted
