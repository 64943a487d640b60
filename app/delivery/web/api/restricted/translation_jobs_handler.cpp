/*
 * Serves the translation jobs over HTTP: creating and listing them, reading one job with its items
 * and proposals, and pausing, resuming, cancelling or retrying it. Every handler method refuses a
 * request without the signed-in user's local, parses the query or body with the helpers here,
 * calls the service once, and sends either its error or its result as JSON. The `...Object`
 * functions fix the shape of each record, and `pageJson` wraps lists of them. `jobJson` also
 * supplies the data of the job event stream, so the shape of a job is shared with it.
 */
#include "app/delivery/web/api/restricted/translation_jobs_handler.hpp"

#include "app/delivery/web/api/restricted/json_values.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "app/delivery/middleware/auth/auth_middleware.hpp"
#include "app/delivery/web/api/restricted/product_description_handler.hpp"
#include "app/utils/responseErrors/response_errors.hpp"
#include "platform/http/binding.hpp"
#include "platform/json/parse.hpp"

namespace restricted {
namespace {

using platform::http::Context;
using responseErrors::sendError;
namespace jobs = translationJobsService;

// All or nothing: one element that is no id refuses the whole list, so a job is never created for
// part of what was asked. An empty array is a valid, empty list here.
std::optional<std::vector<std::uint64_t>> idsOf(const boost::json::value& v) {
  if (!v.is_array()) return std::nullopt;
  std::vector<std::uint64_t> ids;
  ids.reserve(v.get_array().size());
  for (const auto& element : v.get_array()) {
    const auto id = idOf(element);
    if (!id) return std::nullopt;
    ids.push_back(*id);
  }
  return ids;
}

std::optional<std::string> textOf(const boost::json::value& v) {
  if (!v.is_string()) return std::nullopt;
  // Copied by length, so a NUL character inside the text does not cut it short.
  return std::string(v.get_string().data(), v.get_string().size());
}

// Works as `idsOf` does: a single element that is no string refuses the list, and an empty array
// gives an empty one.
std::optional<std::vector<std::string>> textsOf(const boost::json::value& v) {
  if (!v.is_array()) return std::nullopt;
  std::vector<std::string> texts;
  for (const auto& element : v.get_array()) {
    auto text = textOf(element);
    if (!text) return std::nullopt;
    texts.push_back(std::move(*text));
  }
  return texts;
}

// Keeps an absent text (null) apart from an empty one ("").
boost::json::value textOrNull(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return boost::json::string(*text);
}

// Both the plain answers and the event stream use this object, and the stream compares its
// serialized form to detect changes. A member added here that differs on every read would cause an
// event on every poll.
boost::json::object jobObject(const jobs::Job& job) {
  // boost::json::object keeps insertion order, which is the order clients see.
  boost::json::object o;
  o["id"] = job.ID;
  o["created_by"] = job.CreatedBy;
  o["shop_id"] = job.ShopID;
  o["source_lang_id"] = job.SourceLangID;
  boost::json::array targets;
  for (const std::uint64_t id : job.TargetLangIDs)
    targets.emplace_back(id);
  o["target_lang_ids"] = std::move(targets);
  boost::json::array fields;
  for (const std::string& f : job.Fields)
    fields.emplace_back(f);
  o["fields"] = std::move(fields);
  o["mode"] = job.Mode;
  o["apply"] = job.Apply;
  o["state"] = job.State;
  // `total` is computed from the counts when the answer is built, so clients need not add up the
  // states themselves.
  o["counts"] =
      boost::json::object{{"queued", job.Counts.Queued},       {"running", job.Counts.Running},
                          {"done", job.Counts.Done},           {"failed", job.Counts.Failed},
                          {"cancelled", job.Counts.Cancelled}, {"total", job.Counts.total()}};
  o["tokens_in"] = job.TokensIn;
  o["tokens_out"] = job.TokensOut;
  o["cost_estimate_usd"] = job.CostEstimateUSD;
  o["stop_reason"] = textOrNull(job.StopReason);
  o["created_at"] = timeOrNull(job.CreatedAt);
  o["started_at"] = timeOrNull(job.StartedAt);
  o["finished_at"] = timeOrNull(job.FinishedAt);
  o["updated_at"] = timeOrNull(job.UpdatedAt);
  // The key is written even without errors, as [], so clients can loop over it without testing for
  // null.
  boost::json::array errors;
  for (const jobs::ItemError& e : job.Errors) {
    errors.emplace_back(boost::json::object{
        {"product_id", e.ProductID}, {"target_lang_id", e.TargetLangID}, {"error", e.Error}});
  }
  o["errors"] = std::move(errors);
  return o;
}

boost::json::object itemObject(const jobs::JobItem& item) {
  boost::json::object o;
  o["id"] = item.ID;
  o["product_id"] = item.ProductID;
  o["target_lang_id"] = item.TargetLangID;
  o["state"] = item.State;
  o["attempts"] = item.Attempts;
  o["last_error"] = textOrNull(item.LastError);
  o["tokens_in"] = item.TokensIn;
  o["tokens_out"] = item.TokensOut;
  o["updated_at"] = timeOrNull(item.UpdatedAt);
  return o;
}

// The warnings a proposal keeps, as the array they were stored as; [] without any, or when
// the stored text is no array.
boost::json::array checksOf(const std::optional<std::string>& warnings) {
  // Text that does not parse is treated like no warnings, so one bad stored value does not fail
  // the whole page of proposals.
  if (!warnings || warnings->empty()) return {};
  auto parsed = platform::json::parse(*warnings);
  if (!parsed || !parsed->is_array()) return {};
  return parsed->get_array();
}

boost::json::object proposalObject(const jobs::Proposal& p) {
  boost::json::object o;
  o["id"] = p.ID;
  o["item_id"] = p.ItemID;
  o["product_id"] = p.ProductID;
  o["shop_id"] = p.ShopID;
  o["lang_id"] = p.LangID;
  o["field"] = p.Field;
  o["text"] = p.Text;
  o["source_digest"] = p.SourceDigest;
  o["model"] = p.Model;
  o["state"] = p.State;
  o["created_at"] = timeOrNull(p.CreatedAt);
  // Null stands for a proposal without a reviewer. Both branches are spelled as `value` because
  // the conditional needs one common type.
  o["reviewed_by"] = p.ReviewedBy ? boost::json::value(*p.ReviewedBy) : boost::json::value();
  o["reviewed_at"] = timeOrNull(p.ReviewedAt);
  o["target_digest"] = textOrNull(p.TargetDigest);
  o["source_changed"] = p.SourceChanged;
  o["target_changed"] = p.TargetChanged;
  o["checks"] = checksOf(p.Warnings);
  return o;
}

// `encode` turns one entry into its JSON object, which lets jobs, items and proposals share this
// envelope. `count` is taken from the page as the service gave it, not from the number of items on
// it.
template <class T, class Encode>
std::string pageJson(const jobs::Page<T>& page, Encode encode) {
  boost::json::array items;
  items.reserve(page.Items.size());
  for (const T& entry : page.Items)
    items.emplace_back(encode(entry));
  return boost::json::serialize(
      boost::json::object{{"items", std::move(items)}, {"count", page.Count}});
}

// Turns the page of the shared query parser into the service's own type, so the limits and
// defaults are the same as those of the product search.
std::optional<jobs::PageRequest> parsePage(const Context& ctx) {
  const auto page = parsePageQuery(ctx);
  if (!page) return std::nullopt;
  return jobs::PageRequest{page->Limit, page->Offset};
}

// The id 0 parses but is refused here, so the callers answer `id=0` and a missing `id` alike with
// `ErrBadAttribute` before asking the service.
std::optional<std::uint64_t> jobIDOf(const Context& ctx) {
  const auto id = parseIDQuery(ctx.query("id").value_or(""));
  if (!id || *id == 0) return std::nullopt;
  return id;
}

// Wraps the job as {"job": ...}, whereas `jobJson` gives the bare object that the events carry.
void sendJob(Context& ctx, int status, const jobs::Job& job) {
  ctx.sendJson(status, boost::json::serialize(boost::json::object{{"job", jobObject(job)}}));
}

}  // namespace

// Checks names and types, and of the values only that shop and source language are there.
// {"shop_id":3,"source_lang_id":1} passes with everything else at its defaults, so whether
// targets, products, fields or mode make sense is left to `Create` of the service. An unknown name
// gives `ErrBadAttribute` and a wrong type `ErrInvalidBody`, whichever is met first.
platform::Result<jobs::NewJob> parseNewJob(std::string_view body) {
  auto parsed = platform::json::parse(body);
  if (!parsed || !parsed->is_object()) return responseErrors::ErrInvalidBody;
  jobs::NewJob job;
  for (const auto& member : parsed->get_object()) {
    const std::string_view key = member.key();
    const boost::json::value& v = member.value();
    bool ok = true;
    if (key == "shop_id" || key == "source_lang_id") {
      const auto id = idOf(v);
      ok = id.has_value();
      (key == "shop_id" ? job.ShopID : job.SourceLangID) = id.value_or(0);
    } else if (key == "target_lang_ids" || key == "product_ids") {
      auto ids = idsOf(v);
      ok = ids.has_value();
      (key == "target_lang_ids" ? job.TargetLangIDs : job.ProductIDs) =
          std::move(ids).value_or(std::vector<std::uint64_t>());
    } else if (key == "search") {
      // Stored as an optional, so a body without "search" stays distinct from one with an empty
      // search. A null is no string and is refused.
      job.Search = textOf(v);
      ok = job.Search.has_value();
    } else if (key == "fields") {
      auto fields = textsOf(v);
      ok = fields.has_value();
      job.Fields = std::move(fields).value_or(std::vector<std::string>());
    } else if (key == "mode" || key == "apply") {
      auto text = textOf(v);
      ok = text.has_value();
      (key == "mode" ? job.Mode : job.Apply) = std::move(text).value_or("");
    } else {
      return responseErrors::ErrBadAttribute;
    }
    if (!ok) return responseErrors::ErrInvalidBody;
  }
  // Both are required; a missing one reads as no id at all.
  if (job.ShopID == 0 || job.SourceLangID == 0) return responseErrors::ErrInvalidBody;
  return job;
}

// The two levels of optional carry three outcomes: the outer one empty means a bad state, the
// inner one empty means no filter, and a text in it is one of `kItemStates`.
std::optional<std::optional<std::string>> parseItemState(std::string_view text) {
  // Has to be an empty inner optional: returning `std::nullopt` here would empty the outer one and
  // turn a request without a state into an error.
  if (text.empty()) return std::optional<std::string>();
  for (const std::string_view state : jobs::kItemStates) {
    if (state == text) return std::optional<std::string>(std::string(text));
  }
  return std::nullopt;
}

std::optional<jobs::ProposalFilter> parseProposalFilter(const Context& ctx) {
  jobs::ProposalFilter filter;
  if (const std::string state = ctx.query("state").value_or(""); !state.empty()) {
    const auto* known =
        std::find(std::begin(jobs::kProposalStates), std::end(jobs::kProposalStates), state);
    // An unknown state is refused rather than passed on, so a misspelt filter is not mistaken for
    // a job without proposals.
    if (known == std::end(jobs::kProposalStates)) return std::nullopt;
    filter.State = state;
  }
  // The query key `target_lang_id` fills the field named `LangID`. An empty value means no filter,
  // while "0" or a malformed id refuses the request.
  for (const auto& [key, value] :
       {std::pair{"product_id", &filter.ProductID}, std::pair{"target_lang_id", &filter.LangID}}) {
    const std::string text = ctx.query(key).value_or("");
    if (text.empty()) continue;
    const auto id = parseIDQuery(text);
    if (!id || *id == 0) return std::nullopt;
    *value = id;
  }
  return filter;
}

std::string jobJson(const jobs::Job& job) {
  return boost::json::serialize(jobObject(job));
}

platform::Status TranslationJobsHandler::Create(Context& ctx) const {
  const std::uint64_t* user = ctx.get(middleware::kUserIDLocal);
  // The guard sets the local; a route reached without it (a wiring fault) must not serve data.
  if (user == nullptr) return sendError(ctx, responseErrors::ErrInvalidBody);
  const std::string_view contentType = ctx.request().headers.get("Content-Type").value_or("");
  // Unlike the product save, this takes no form body, and the type is tested before any parsing.
  if (platform::http::mediaType(contentType) != "application/json") {
    return sendError(ctx, responseErrors::ErrInvalidBody);
  }
  auto job = parseNewJob(ctx.request().body);
  if (!job) return sendError(ctx, job.error());
  // The creator is the signed-in user from the context; the body cannot name one, since
  // `parseNewJob` refuses unknown members.
  auto created = service_->Create(*user, *job);
  if (!created) return sendError(ctx, created.error());
  sendJob(ctx, 201, *created);
  return platform::okStatus();
}

platform::Status TranslationJobsHandler::List(Context& ctx) const {
  if (ctx.get(middleware::kUserIDLocal) == nullptr) {
    return sendError(ctx, responseErrors::ErrInvalidBody);
  }
  const auto page = parsePage(ctx);
  if (!page) return sendError(ctx, responseErrors::ErrBadAttribute);
  auto jobsPage = service_->List(*page);
  if (!jobsPage) return sendError(ctx, jobsPage.error());
  ctx.sendJson(200, pageJson(*jobsPage, jobObject));
  return platform::okStatus();
}

platform::Status TranslationJobsHandler::Get(Context& ctx) const {
  if (ctx.get(middleware::kUserIDLocal) == nullptr) {
    return sendError(ctx, responseErrors::ErrInvalidBody);
  }
  const auto id = jobIDOf(ctx);
  if (!id) return sendError(ctx, responseErrors::ErrBadAttribute);
  auto job = service_->Get(*id);
  if (!job) return sendError(ctx, job.error());
  sendJob(ctx, 200, *job);
  return platform::okStatus();
}

platform::Status TranslationJobsHandler::Items(Context& ctx) const {
  if (ctx.get(middleware::kUserIDLocal) == nullptr) {
    return sendError(ctx, responseErrors::ErrInvalidBody);
  }
  const auto id = jobIDOf(ctx);
  const auto page = parsePage(ctx);
  const auto state = parseItemState(ctx.query("state").value_or(""));
  // The three values are parsed first and tested together, so the answer does not tell which was
  // bad. `state` being set says only that it was readable; `*state` may still be empty, for items
  // in any state.
  if (!id || !page || !state) return sendError(ctx, responseErrors::ErrBadAttribute);
  auto items = service_->Items(*id, *state, *page);
  if (!items) return sendError(ctx, items.error());
  ctx.sendJson(200, pageJson(*items, itemObject));
  return platform::okStatus();
}

// Follows `Items`, but its filter is a struct of optional fields, so no filter at all is an empty
// struct and not a second level of optional.
platform::Status TranslationJobsHandler::Proposals(Context& ctx) const {
  if (ctx.get(middleware::kUserIDLocal) == nullptr) {
    return sendError(ctx, responseErrors::ErrInvalidBody);
  }
  const auto id = jobIDOf(ctx);
  const auto page = parsePage(ctx);
  const auto filter = parseProposalFilter(ctx);
  if (!id || !page || !filter) return sendError(ctx, responseErrors::ErrBadAttribute);
  auto proposals = service_->Proposals(*id, *page, *filter);
  if (!proposals) return sendError(ctx, proposals.error());
  ctx.sendJson(200, pageJson(*proposals, proposalObject));
  return platform::okStatus();
}

// Serves four routes. The control comes from the route and never from the request, and whether the
// job's present state allows it is for the service to say, whose error is passed on. The job sent
// back is the one the service returned, so no second read is needed.
platform::Status TranslationJobsHandler::Change(Context& ctx, jobs::Control control) const {
  if (ctx.get(middleware::kUserIDLocal) == nullptr) {
    return sendError(ctx, responseErrors::ErrInvalidBody);
  }
  const auto id = jobIDOf(ctx);
  if (!id) return sendError(ctx, responseErrors::ErrBadAttribute);
  auto job = service_->Change(*id, control);
  if (!job) return sendError(ctx, job.error());
  sendJob(ctx, 200, *job);
  return platform::okStatus();
}

// The empty path is the group's own: POST there creates a job and GET lists them, while the other
// routes take the job from the query key `id`. The lambdas hold a plain pointer to this handler,
// which must stay alive and in place as long as the routes do.
void TranslationJobsHandler::Routes(const platform::http::Group& group) const {
  const TranslationJobsHandler* h = this;
  group.post("", [h](Context& ctx) { return h->Create(ctx); });
  group.get("", [h](Context& ctx) { return h->List(ctx); });
  group.get("/job", [h](Context& ctx) { return h->Get(ctx); });
  group.get("/items", [h](Context& ctx) { return h->Items(ctx); });
  group.get("/proposals", [h](Context& ctx) { return h->Proposals(ctx); });
  group.post("/pause", [h](Context& ctx) { return h->Change(ctx, jobs::Control::Pause); });
  group.post("/resume", [h](Context& ctx) { return h->Change(ctx, jobs::Control::Resume); });
  group.post("/cancel", [h](Context& ctx) { return h->Change(ctx, jobs::Control::Cancel); });
  group.post("/retry-failed",
             [h](Context& ctx) { return h->Change(ctx, jobs::Control::RetryFailed); });
}

}  // namespace restricted
