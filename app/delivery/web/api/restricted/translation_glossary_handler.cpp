/*
 * Serves the translation glossary over HTTP: listing, creating, replacing and deleting entries,
 * and turning them into JSON. Every handler method first refuses a request without the signed-in
 * user's local, then parses the query or body into an input, a filter or an id, and calls the
 * glossary service only when that parsing succeeds. Errors from parsing and from the service both
 * leave through `sendError`, so a method returns at the first failure. The handler holds nothing
 * but a pointer to the service, which has to outlive it.
 */
#include "app/delivery/web/api/restricted/translation_glossary_handler.hpp"

#include "app/delivery/web/api/restricted/json_values.hpp"

#include <cstdint>
#include <limits>
#include <utility>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "app/delivery/middleware/auth/auth_middleware.hpp"
#include "app/delivery/web/api/restricted/product_description_handler.hpp"
#include "app/utils/responseErrors/response_errors.hpp"
#include "platform/http/binding.hpp"
#include "platform/http/method.hpp"
#include "platform/json/parse.hpp"

namespace restricted {
namespace {

using platform::http::Context;
using responseErrors::sendError;
namespace jobs = translationJobsService;

boost::json::object entryObject(const jobs::GlossaryEntry& e) {
  boost::json::object o;
  o["id"] = e.ID;
  o["source_lang_id"] = e.SourceLangID;
  o["target_lang_id"] = e.TargetLangID;
  o["term"] = e.Term;
  // The flag decides, not the text: an entry marked as not translated shows null here even if
  // `Translation` holds something, so clients can tell it from a translation that is empty.
  o["translation"] = e.DoNotTranslate ? boost::json::value() : boost::json::value(e.Translation);
  o["do_not_translate"] = e.DoNotTranslate;
  o["case_sensitive"] = e.CaseSensitive;
  o["created_by"] = e.CreatedBy;
  o["created_at"] = timeOrNull(e.CreatedAt);
  o["updated_at"] = timeOrNull(e.UpdatedAt);
  return o;
}

void sendEntry(Context& ctx, int status, const jobs::GlossaryEntry& entry) {
  ctx.sendJson(status, boost::json::serialize(boost::json::object{{"entry", entryObject(entry)}}));
}

// `parseIDQuery` accepts 0, so it is refused here: "7" gives 7, while "0" and a missing key both
// give nullopt, which the callers answer with `ErrBadAttribute`.
std::optional<std::uint64_t> entryIDOf(const Context& ctx) {
  const auto id = parseIDQuery(ctx.query("id").value_or(""));
  if (!id || *id == 0) return std::nullopt;
  return id;
}

bool isJson(const Context& ctx) {
  const std::string_view contentType = ctx.request().headers.get("Content-Type").value_or("");
  return platform::http::mediaType(contentType) == "application/json";
}

}  // namespace

// Members are taken in the order the parsed object holds them and the first bad one decides the
// error: with "x" before a numeric "term" the answer is `ErrBadAttribute`, the other way round
// `ErrInvalidBody`.
platform::Result<jobs::GlossaryInput> parseGlossaryInput(std::string_view body) {
  auto parsed = platform::json::parse(body);
  if (!parsed || !parsed->is_object()) return responseErrors::ErrInvalidBody;
  jobs::GlossaryInput input;
  for (const auto& member : parsed->get_object()) {
    const std::string_view key = member.key();
    const boost::json::value& v = member.value();
    bool ok = true;
    if (key == "source_lang_id" || key == "target_lang_id") {
      const auto id = idOf(v);
      // A failed id is stored as 0 for the moment; the `ok` test at the end of the loop body
      // returns before that value can be used.
      ok = id.has_value();
      (key == "source_lang_id" ? input.SourceLangID : input.TargetLangID) = id.value_or(0);
    } else if (key == "term") {
      ok = v.is_string();
      if (ok) input.Term = std::string(v.get_string());
    } else if (key == "translation") {
      // Null is accepted and leaves `Translation` at its default, which lets a client send back
      // the null that `entryObject` writes.
      ok = v.is_string() || v.is_null();
      if (v.is_string()) input.Translation = std::string(v.get_string());
    } else if (key == "do_not_translate" || key == "case_sensitive") {
      ok = v.is_bool();
      if (ok)
        (key == "do_not_translate" ? input.DoNotTranslate : input.CaseSensitive) = v.get_bool();
    } else {
      return responseErrors::ErrBadAttribute;
    }
    if (!ok) return responseErrors::ErrInvalidBody;
  }
  // Catches a language the body never named, since its id is still 0, as well as one given as 0.
  if (input.SourceLangID == 0 || input.TargetLangID == 0) return responseErrors::ErrInvalidBody;
  return input;
}

std::optional<jobs::GlossaryFilter> parseGlossaryFilter(const Context& ctx) {
  jobs::GlossaryFilter filter;
  // Each query key is paired with the address of the filter field it fills, so both ids follow the
  // same rules. An empty value leaves its field unset, but "0" or a malformed id refuses the whole
  // filter instead of being ignored.
  for (const auto& [key, value] : {std::pair{"source_lang_id", &filter.SourceLangID},
                                   std::pair{"target_lang_id", &filter.TargetLangID}}) {
    const std::string text = ctx.query(key).value_or("");
    if (text.empty()) continue;
    const auto id = parseIDQuery(text);
    if (!id || *id == 0) return std::nullopt;
    *value = id;
  }
  if (auto search = ctx.query("search"); search && !search->empty()) {
    filter.Search = std::string(*search);
  }
  return filter;
}

std::string glossaryEntryJson(const jobs::GlossaryEntry& entry) {
  return boost::json::serialize(entryObject(entry));
}

// The page and the filter are both parsed before either is tested, and a fault in one or the other
// gives the same `ErrBadAttribute`.
platform::Status TranslationGlossaryHandler::List(Context& ctx) const {
  // The guard sets the local; a route reached without it (a wiring fault) must not serve data.
  if (ctx.get(middleware::kUserIDLocal) == nullptr) {
    return sendError(ctx, responseErrors::ErrInvalidBody);
  }
  const auto page = parsePageQuery(ctx);
  const auto filter = parseGlossaryFilter(ctx);
  if (!page || !filter) return sendError(ctx, responseErrors::ErrBadAttribute);
  auto entries = service_->List(*filter, jobs::PageRequest{page->Limit, page->Offset});
  if (!entries) return sendError(ctx, entries.error());
  boost::json::array items;
  items.reserve(entries->Items.size());
  for (const jobs::GlossaryEntry& e : entries->Items)
    items.emplace_back(entryObject(e));
  // `count` is the number the service reports with the page, not the size of `items`; the two can
  // differ when `limit` cuts the list.
  ctx.sendJson(200, boost::json::serialize(boost::json::object{{"items", std::move(items)},
                                                               {"count", entries->Count}}));
  return platform::okStatus();
}

// The user id is needed here for its value, to pass to the service, and not just as proof of a
// session. A missing user and a wrong content type share one answer.
platform::Status TranslationGlossaryHandler::Create(Context& ctx) const {
  const std::uint64_t* user = ctx.get(middleware::kUserIDLocal);
  if (user == nullptr || !isJson(ctx)) return sendError(ctx, responseErrors::ErrInvalidBody);
  auto input = parseGlossaryInput(ctx.request().body);
  if (!input) return sendError(ctx, input.error());
  auto created = service_->Create(*user, std::move(*input));
  if (!created) return sendError(ctx, created.error());
  sendEntry(ctx, 201, *created);
  return platform::okStatus();
}

// The id is checked before the body, so a request with both wrong is told about the id. The input
// is built afresh from the body and not merged with the stored entry: leaving out "case_sensitive"
// sends its default rather than keeping the old value.
platform::Status TranslationGlossaryHandler::Update(Context& ctx) const {
  if (ctx.get(middleware::kUserIDLocal) == nullptr || !isJson(ctx)) {
    return sendError(ctx, responseErrors::ErrInvalidBody);
  }
  const auto id = entryIDOf(ctx);
  if (!id) return sendError(ctx, responseErrors::ErrBadAttribute);
  auto input = parseGlossaryInput(ctx.request().body);
  if (!input) return sendError(ctx, input.error());
  auto updated = service_->Update(*id, std::move(*input));
  if (!updated) return sendError(ctx, updated.error());
  sendEntry(ctx, 200, *updated);
  return platform::okStatus();
}

// Reads no body and so asks for no content type; the entry is named by the query alone.
platform::Status TranslationGlossaryHandler::Delete(Context& ctx) const {
  if (ctx.get(middleware::kUserIDLocal) == nullptr) {
    return sendError(ctx, responseErrors::ErrInvalidBody);
  }
  const auto id = entryIDOf(ctx);
  if (!id) return sendError(ctx, responseErrors::ErrBadAttribute);
  if (auto deleted = service_->Delete(*id); !deleted) return sendError(ctx, deleted.error());
  ctx.sendJson(200, boost::json::serialize(boost::json::object{{"deleted", *id}}));
  return platform::okStatus();
}

// The four routes share one path and differ only in method. The lambdas keep a plain pointer to
// this handler, so it must live, at the same address, as long as the routes can be called.
void TranslationGlossaryHandler::Routes(const platform::http::Group& group) const {
  const TranslationGlossaryHandler* h = this;
  using platform::http::Method;
  group.get("/glossary", [h](Context& ctx) { return h->List(ctx); });
  group.post("/glossary", [h](Context& ctx) { return h->Create(ctx); });
  group.add(Method::Put, "/glossary", [h](Context& ctx) { return h->Update(ctx); });
  group.add(Method::Delete, "/glossary", [h](Context& ctx) { return h->Delete(ctx); });
}

}  // namespace restricted
