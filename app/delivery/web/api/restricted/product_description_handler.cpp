/*
 * Serves the editing of product texts: reading, saving, translating, searching, checking markup
 * and reporting field limits. Handlers first require the signed-in user's id, then parse ids and
 * body, call the service, and write its result or its error. Reading and saving are tied together
 * by a version: the read sends it as an entity tag, and a save may return it in If-Match so that
 * the service can judge whether the text has changed since. The query parsers defined here are
 * also used by the other restricted handlers.
 */
#include "app/delivery/web/api/restricted/product_description_handler.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "app/delivery/middleware/auth/auth_middleware.hpp"
#include "app/utils/i18n/translations_store.hpp"
#include "app/utils/responseErrors/response_errors.hpp"
#include "platform/http/binding.hpp"
#include "platform/http/headers.hpp"
#include "platform/http/query.hpp"
#include "platform/json/parse.hpp"
#include "platform/log/log.hpp"

namespace restricted {
namespace {

using platform::http::Context;
using productDescriptionService::Updates;

using responseErrors::sendError;

// The guard sets the local; a route reached without it (a wiring fault) must not serve data.
bool hasUser(const Context& ctx) {
  return ctx.get(middleware::kUserIDLocal) != nullptr;
}

// Accepts a flat object whose members are strings or null. A body of plain null counts as no
// updates, while a single number, array or nested object among the members refuses the whole body.
platform::Result<Updates> decodeJson(std::string_view body) {
  auto json = platform::json::parse(body);
  if (!json) return platform::Error::make("invalid json: " + json.error().text());
  const boost::json::value& parsed = *json;
  Updates updates;
  if (parsed.is_null()) return updates;
  if (!parsed.is_object()) return platform::Error::make("json body is not an object");
  for (const auto& member : parsed.get_object()) {
    const boost::json::value& v = member.value();
    if (v.is_null()) {
      // Null is recorded as empty text, so the field is still part of the updates, unlike a member
      // that was left out.
      updates.insert_or_assign(std::string(member.key()), std::string());
    } else if (v.is_string()) {
      updates.insert_or_assign(std::string(member.key()),
                               std::string(v.get_string().data(), v.get_string().size()));
    } else {
      return platform::Error::make("json member \"" + std::string(member.key()) +
                                   "\" is not a string");
    }
  }
  return updates;
}

}  // namespace

// Reads a decimal id from 0 up to the largest signed 64-bit value, with one optional sign. "+7"
// and "007" both give 7; "", "+", "-7" and " 7" give nullopt. Zero is accepted, so a caller that
// needs a positive number must check for it, as parseSearchLimit does.
std::optional<std::uint64_t> parseIDQuery(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so the value never passes kMax, 9223372036854775807. With
    // 922337203685477580 read so far, a next digit 7 gives exactly kMax and is accepted; for an 8
    // the bound drops to 922337203685477579 and the text is refused.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  // "-0" is zero, not a negative id.
  if (negative && value != 0) return std::nullopt;
  return value;
}

// The result holds one id per key in the order of `keys`, which lets callers index it by position.
// The first absent or bad id gives nullopt, so a shorter vector is never returned.
std::optional<std::vector<std::uint64_t>> parseQueryIDs(
    const Context& ctx, std::initializer_list<std::string_view> keys) {
  std::vector<std::uint64_t> ids;
  ids.reserve(keys.size());
  for (const std::string_view key : keys) {
    const auto id = parseIDQuery(ctx.query(key).value_or(""));
    if (!id) return std::nullopt;
    ids.push_back(*id);
  }
  return ids;
}

// Empty text selects the default, but a limit that is given must lie between 1 and
// kSearchLimitMax; a larger one is refused, not cut down.
std::optional<std::uint64_t> parseSearchLimit(std::string_view text) {
  if (text.empty()) return kSearchLimitDefault;
  const auto limit = parseIDQuery(text);
  if (!limit || *limit < 1 || *limit > kSearchLimitMax) return std::nullopt;
  return limit;
}

// Unlike the limit, an offset may be zero and has no bound of its own beyond the range of
// parseIDQuery.
std::optional<std::uint64_t> parseSearchOffset(std::string_view text) {
  if (text.empty()) return 0;
  return parseIDQuery(text);
}

std::optional<PageQuery> parsePageQuery(const Context& ctx) {
  const auto limit = parseSearchLimit(ctx.query("limit").value_or(""));
  if (!limit) return std::nullopt;
  const auto offset = parseSearchOffset(ctx.query("offset").value_or(""));
  if (!offset) return std::nullopt;
  return PageQuery{*limit, *offset};
}

// Both ids are required, whereas the text and the paging may be left out; a bad paging value still
// refuses the whole search.
std::optional<productDescriptionService::ProductSearch> parseSearchQuery(const Context& ctx) {
  const auto ids = parseQueryIDs(ctx, {"productShopID", "productLangID"});
  if (!ids) return std::nullopt;
  productDescriptionService::ProductSearch search;
  search.ShopID = (*ids)[0];
  search.LangID = (*ids)[1];
  search.Query = ctx.query("query").value_or("");
  const auto page = parsePageQuery(ctx);
  if (!page) return std::nullopt;
  search.Limit = page->Limit;
  search.Offset = page->Offset;
  return search;
}

std::string searchPageJson(const productDescriptionService::ProductSearchPage& page) {
  boost::json::array items;
  items.reserve(page.Items.size());
  for (const auto& match : page.Items) {
    // boost::json::object keeps insertion order, which is the order clients see.
    boost::json::object item;
    item["product_id"] = match.ProductID;
    item["shop_id"] = match.ShopID;
    item["lang_id"] = match.LangID;
    item["name"] = match.Name;
    items.push_back(std::move(item));
  }
  boost::json::object answer;
  answer["items"] = std::move(items);
  // Carried over from the page as a separate value, not counted from the items above.
  answer["count"] = page.Count;
  return boost::json::serialize(answer);
}

// The media type picks the decoder, and both decoders yield the same map from field name to text,
// so callers need not know how the body was sent. Other types are refused instead of being guessed
// at.
platform::Result<Updates> decodeSaveBody(const platform::http::Request& request) {
  const std::string_view contentType = request.headers.get("Content-Type").value_or("");
  const std::string type = platform::http::mediaType(contentType);
  if (type == "application/json") return decodeJson(request.body);
  if (type != "application/x-www-form-urlencoded" && type != "multipart/form-data") {
    return platform::Error::make("unsupported content type \"" + type + "\"");
  }
  auto fields = platform::http::bindFormFields(request);
  if (!fields) return fields.error();
  return std::move(fields->values);
}

// Wraps the version in the quotes that the ETag syntax demands; parseIfMatch takes them off again,
// so version abc travels as "abc" and comes back as abc.
std::string entityTag(std::string_view version) {
  std::string tag = "\"";
  tag.append(version).append("\"");
  return tag;
}

// Has three kinds of result: an empty optional when the field is absent, a precondition for "*" or
// a list of tags, and an error for anything malformed. Keeping the first and last apart matters,
// because an absent field means a save without a condition.
platform::Result<std::optional<productDescriptionService::SavePrecondition>> parseIfMatch(
    std::optional<std::string_view> field) {
  if (!field) return std::optional<productDescriptionService::SavePrecondition>();
  const auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
  std::string_view rest = *field;
  const auto skipSpace = [&] {
    while (!rest.empty() && isSpace(rest.front()))
      rest.remove_prefix(1);
  };
  const auto malformed = [] { return platform::Error::make("malformed If-Match"); };
  productDescriptionService::SavePrecondition precondition;
  skipSpace();
  // The star must stand alone, with at most blanks after it. A field such as *, "a" falls through
  // to the loop, which refuses it because a star opens no tag.
  if (rest == "*" ||
      (rest.starts_with('*') && std::all_of(rest.begin() + 1, rest.end(), isSpace))) {
    precondition.AnyVersion = true;
    return std::optional(precondition);
  }
  // Records that a tag was read even if it was weak and not kept, so W/"a" is well formed while a
  // field of nothing but commas is not.
  bool sawTag = false;
  while (true) {
    skipSpace();
    // Empty list elements are allowed between commas.
    if (!rest.empty() && rest.front() == ',') {
      rest.remove_prefix(1);
      continue;
    }
    if (rest.empty()) break;
    // For the field "a", W/"b" the first round keeps a and stops at the comma, the next drops the
    // comma, and the third reads b as weak and leaves it out. Versions then holds only a.
    const bool weak = rest.starts_with("W/");
    if (weak) rest.remove_prefix(2);
    if (rest.empty() || rest.front() != '"') return malformed();
    // The search starts behind the opening quote. Entity tags have no escapes, so the next quote
    // always closes the tag.
    const size_t close = rest.find('"', 1);
    if (close == std::string_view::npos) return malformed();
    const std::string_view opaque = rest.substr(1, close - 1);
    for (const char c : opaque) {
      // Without the cast, bytes from 0x80 up would be negative where char is signed and would fail
      // the lower bound. As written, blanks, control characters and DEL are refused and the high
      // bytes pass.
      const auto u = static_cast<unsigned char>(c);
      if (u < 0x21 || u == 0x7f) return malformed();
    }
    // If-Match compares strongly, so a weak tag can never match. A list of weak tags alone
    // therefore yields a precondition with no versions, not an absent one.
    if (!weak) precondition.Versions.emplace_back(opaque);
    sawTag = true;
    rest.remove_prefix(close + 1);
    skipSpace();
    // Only a comma or the end may follow a tag, so two tags with just a blank between them are
    // malformed.
    if (!rest.empty() && rest.front() != ',') return malformed();
  }
  if (!sawTag) return malformed();
  return std::optional(precondition);
}

platform::Status ProductDescriptionHandler::GetProductDescription(Context& ctx) const {
  if (!hasUser(ctx)) return sendError(ctx, responseErrors::ErrInvalidBody);
  const auto ids = parseQueryIDs(ctx, {"productID", "productShopID", "productLangID"});
  if (!ids) return sendError(ctx, responseErrors::ErrBadAttribute);
  auto description =
      productDescriptionService_->GetVersionedProductDescription((*ids)[0], (*ids)[1], (*ids)[2]);
  if (!description) return sendError(ctx, description.error());
  // The tag is set before the body is sent, and its version comes from the same service result as
  // the row, so the two belong together.
  ctx.setHeader("ETag", entityTag(description->Version));
  ctx.sendJson(200, model::toJson(description->Row));
  return platform::okStatus();
}

// Ids, precondition and body are all parsed before the service is called, so a malformed request
// changes nothing.
platform::Status ProductDescriptionHandler::SaveProductDescription(Context& ctx) const {
  if (!hasUser(ctx)) return sendError(ctx, responseErrors::ErrInvalidBody);
  const auto ids = parseQueryIDs(ctx, {"productID", "productShopID", "productLangID"});
  if (!ids) return sendError(ctx, responseErrors::ErrBadAttribute);
  const auto precondition = parseIfMatch(ctx.header("If-Match"));
  // Ignoring a malformed field would turn a conditional save into an unconditional one, so the
  // request is refused.
  if (!precondition) return sendError(ctx, responseErrors::ErrBadAttribute);
  auto updates = decodeSaveBody(ctx.request());
  if (!updates) return sendError(ctx, responseErrors::ErrInvalidBody);
  // The updates are passed without being moved from, because the too-long answer and the review
  // marking below read them again.
  if (auto st = productDescriptionService_->SaveProductDescription((*ids)[0], (*ids)[1], (*ids)[2],
                                                                   *updates, *precondition);
      !st) {
    // The answer is the catalogue's text; which field failed, and why, goes to the log.
    if (st.error().is(responseErrors::ErrInvalidHTML)) {
      platform::log::print("Product description save refused: " + st.error().text());
    }
    if (st.error().is(responseErrors::ErrTextTooLong) ||
        st.error().is(responseErrors::ErrTextTooLongBytes)) {
      return sendTooLong(ctx, st.error(), *updates);
    }
    return sendError(ctx, st.error());
  }
  // A person wrote these texts: whatever machine made them before, they are reviewed now. The
  // texts are saved either way, so a failure here only reaches the log.
  if (review_ != nullptr && !updates->empty()) {
    std::vector<std::string> fields;
    fields.reserve(updates->size());
    for (const auto& [field, text] : *updates)
      fields.push_back(field);
    // Dereferencing the local relies on the hasUser check at the top of this method.
    if (auto marked = review_->MarkReviewed({(*ids)[0], (*ids)[1], (*ids)[2]}, fields,
                                            *ctx.get(middleware::kUserIDLocal));
        !marked) {
      platform::log::error("Provenance of saved texts not marked reviewed",
                           {{"error", marked.error().text()}});
    }
  }
  ctx.sendJson(200,
               boost::json::serialize(boost::json::object{
                   {"message", i18n::T_(ctx, "product_description.successfully_updated_fields")}}));
  return platform::okStatus();
}

platform::Status ProductDescriptionHandler::sendTooLong(Context& ctx, const platform::Error& err,
                                                        const Updates& updates) const {
  // The result has two layers: the lookup can fail, or succeed without finding a text. Either way
  // the client still gets the plain error of the save.
  const auto tooLong = productDescriptionService_->FindTooLongText(updates);
  // The limits were read for the save a moment ago and are kept, so this finds the same text.
  if (!tooLong || !*tooLong) return sendError(ctx, err);
  const productDescriptionService::TooLongText& t = **tooLong;
  // The status matches that of the plain error; the body adds the field and its numbers. The list
  // fills the message by position: field, length, limit.
  ctx.sendJson(
      responseErrors::GetErrorStatus(err),
      tooLongJson(t, responseErrors::GetErrorCode(
                         ctx, err, {t.Field, std::to_string(t.Length), std::to_string(t.Limit)})));
  return platform::okStatus();
}

// The unit tells the client how to read both numbers, since a text can break a limit in characters
// or one in bytes.
std::string tooLongJson(const productDescriptionService::TooLongText& tooLong,
                        std::string_view errorText) {
  return boost::json::serialize(boost::json::object{
      {"error", errorText},
      {"field", tooLong.Field},
      {"length", tooLong.Length},
      {"limit", tooLong.Limit},
      {"unit", tooLong.InBytes ? "bytes" : "characters"},
  });
}

std::string fieldLimitsJson(const productDescriptionService::FieldLimits& limits) {
  boost::json::object fields;
  // Walking the fixed field list instead of the limits keeps the order of the answer stable. A
  // field without an entry is left out, whereas a field that lacks only a byte limit is written
  // with max_bytes null.
  for (const model::ProductTextField& f : model::kUpdatableProductTextFields) {
    const auto limit = limits.find(f.Column);
    if (limit == limits.end()) continue;
    boost::json::object entry;
    entry["max_characters"] = limit->second.Characters;
    if (limit->second.Bytes) {
      entry["max_bytes"] = *limit->second.Bytes;
    } else {
      entry["max_bytes"] = nullptr;
    }
    fields[f.Column] = std::move(entry);
  }
  return boost::json::serialize(boost::json::object{{"fields", std::move(fields)}});
}

platform::Status ProductDescriptionHandler::GetFieldLimits(Context& ctx) const {
  if (!hasUser(ctx)) return sendError(ctx, responseErrors::ErrInvalidBody);
  auto limits = productDescriptionService_->GetFieldLimits();
  if (!limits) return sendError(ctx, limits.error());
  ctx.sendJson(200, fieldLimitsJson(*limits));
  return platform::okStatus();
}

platform::Status ProductDescriptionHandler::TranslateProductDescription(Context& ctx) const {
  if (!hasUser(ctx)) return sendError(ctx, responseErrors::ErrInvalidBody);
  // The source language comes before the target language, and the service call below takes the ids
  // in this same order.
  const auto ids =
      parseQueryIDs(ctx, {"productID", "productShopID", "productFromLangID", "productToLangID"});
  if (!ids) return sendError(ctx, responseErrors::ErrBadAttribute);
  // The cap counts the signed-in account; a client that went away ends the call to OpenAI.
  const productDescriptionService::Requester requester{*ctx.get(middleware::kUserIDLocal),
                                                       [&ctx] { return ctx.clientGone(); }};
  auto translated = productDescriptionService_->TranslateProductDescription(
      (*ids)[0], (*ids)[1], (*ids)[2], (*ids)[3], requester);
  if (!translated) return sendError(ctx, translated.error());
  ctx.sendJson(200, model::toJson(*translated));
  return platform::okStatus();
}

// Without a finding the answer is just ok, and errorText is not used. With one, the three position
// keys are always present and are null when the place is unknown, so clients can rely on them.
std::string markupCheckJson(const std::optional<productDescriptionService::MarkupFinding>& finding,
                            std::string_view errorText) {
  if (!finding) return boost::json::serialize(boost::json::object{{"ok", true}});
  boost::json::object answer;
  answer["ok"] = false;
  answer["error"] = errorText;
  answer["reason"] = finding->Reason;
  if (finding->Place) {
    answer["offset"] = finding->Place->Offset;
    answer["line"] = finding->Place->Line;
    answer["column"] = finding->Place->Column;
  } else {
    answer["offset"] = nullptr;
    answer["line"] = nullptr;
    answer["column"] = nullptr;
  }
  return boost::json::serialize(answer);
}

platform::Status ProductDescriptionHandler::CheckMarkup(Context& ctx) const {
  if (!hasUser(ctx)) return sendError(ctx, responseErrors::ErrInvalidBody);
  // Uses the decoder of the save, so JSON and form bodies both work. Only the member "text" is
  // read: leaving it out is an error, while null or "" is checked as empty text.
  auto body = decodeSaveBody(ctx.request());
  if (!body) return sendError(ctx, responseErrors::ErrInvalidBody);
  const auto text = body->find("text");
  if (text == body->end()) return sendError(ctx, responseErrors::ErrInvalidBody);
  const auto finding = productDescriptionService_->CheckMarkup(text->second);
  // Faulty markup is a successful check, so it is answered with 200 and ok false; the error text
  // is looked up only when there is a finding.
  ctx.sendJson(200, markupCheckJson(finding, finding ? responseErrors::GetErrorCode(
                                                           ctx, responseErrors::ErrInvalidHTML)
                                                     : std::string()));
  return platform::okStatus();
}

platform::Status ProductDescriptionHandler::SearchProductDescriptions(Context& ctx) const {
  if (!hasUser(ctx)) return sendError(ctx, responseErrors::ErrInvalidBody);
  const auto search = parseSearchQuery(ctx);
  if (!search) return sendError(ctx, responseErrors::ErrBadAttribute);
  auto page = productDescriptionService_->SearchProductDescriptions(*search);
  if (!page) return sendError(ctx, page.error());
  ctx.sendJson(200, searchPageJson(*page));
  return platform::okStatus();
}

void ProductDescriptionHandler::Routes(const platform::http::Group& group) const {
  // The routes hold this bare pointer, so the handler must live as long as they do. The group
  // needs a guard that sets the user id, since none is added here and the handlers refuse without
  // it.
  const ProductDescriptionHandler* h = this;
  group.get("/get-product-description",
            [h](Context& ctx) { return h->GetProductDescription(ctx); });
  group.post("/save-product-description",
             [h](Context& ctx) { return h->SaveProductDescription(ctx); });
  group.get(kTranslatePath, [h](Context& ctx) { return h->TranslateProductDescription(ctx); });
  group.post(kCheckMarkupPath, [h](Context& ctx) { return h->CheckMarkup(ctx); });
  group.get("/search-product-descriptions",
            [h](Context& ctx) { return h->SearchProductDescriptions(ctx); });
  group.get("/field-limits", [h](Context& ctx) { return h->GetFieldLimits(ctx); });
}

}  // namespace restricted
