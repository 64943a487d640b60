/*
 * Turns the JSON body of an accept or reject request into a review, runs it through the review
 * service under the signed-in user's id, and writes the outcomes back as JSON. Both routes end in
 * one shared method and differ only in the verdict they pass, so they take the same body and the
 * same checks. Parsing settles shape, types and list size first; a body refused there never
 * reaches the service.
 */
#include "app/delivery/web/api/restricted/translation_proposals_handler.hpp"

#include "app/delivery/web/api/restricted/json_values.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "app/delivery/middleware/auth/auth_middleware.hpp"
#include "app/utils/responseErrors/response_errors.hpp"
#include "platform/http/binding.hpp"
#include "platform/json/parse.hpp"

namespace restricted {
namespace {

using platform::http::Context;
using responseErrors::sendError;
namespace jobs = translationJobsService;

// ID still at 0 after the loop means no "id" member was read: {"text": "x"} is refused, while
// {"id": 7} passes with Text left as it was constructed.
platform::Result<jobs::NamedProposal> namedProposalOf(const boost::json::value& v) {
  if (!v.is_object()) return responseErrors::ErrInvalidBody;
  jobs::NamedProposal named;
  for (const auto& member : v.get_object()) {
    const std::string_view key = member.key();
    if (key == "id") {
      const auto id = idOf(member.value());
      if (!id) return responseErrors::ErrInvalidBody;
      named.ID = *id;
    } else if (key == "text") {
      if (!member.value().is_string()) return responseErrors::ErrInvalidBody;
      const auto& text = member.value().get_string();
      // Copied, because the characters belong to the parsed document, which is gone once
      // `parseReviewRequest` returns.
      named.Text = std::string(text.data(), text.size());
    } else {
      return responseErrors::ErrBadAttribute;
    }
  }
  if (named.ID == 0) return responseErrors::ErrInvalidBody;
  return named;
}

// The catalogue key of `err` without its component: "error.err_x" gives "err_x".
std::string_view codeOf(const platform::Error& err) {
  std::string_view key = responseErrors::GetErrorKey(err);
  // Cuts at the first dot only; a key without a dot is returned whole.
  if (const auto dot = key.find('.'); dot != std::string_view::npos) key.remove_prefix(dot + 1);
  return key;
}

}  // namespace

// Members are judged one at a time and the first bad one ends the parse, so in a body with both a
// wrong type and an unknown name the earlier member decides which error is answered.
platform::Result<jobs::ReviewRequest> parseReviewRequest(std::string_view body) {
  auto parsed = platform::json::parse(body);
  if (!parsed || !parsed->is_object()) return responseErrors::ErrInvalidBody;
  jobs::ReviewRequest request;
  for (const auto& member : parsed->get_object()) {
    const std::string_view key = member.key();
    const boost::json::value& v = member.value();
    if (key == "job_id" || key == "product_id" || key == "lang_id" || key == "after_id") {
      const auto id = idOf(v);
      if (!id) return responseErrors::ErrInvalidBody;
      // JobID takes the bare number, with 0 left to mean missing. The other three keep the
      // optional, so a value the body leaves out stays distinct from one it gives.
      if (key == "job_id") request.JobID = *id;
      if (key == "product_id") request.ProductID = id;
      if (key == "lang_id") request.LangID = id;
      if (key == "after_id") request.AfterID = id;
    } else if (key == "all") {
      if (!v.is_bool()) return responseErrors::ErrInvalidBody;
      request.All = v.get_bool();
    } else if (key == "proposals") {
      if (!v.is_array()) return responseErrors::ErrInvalidBody;
      // More than a review may name is refused by its rules; the entries past that need no
      // parsing first.
      if (v.get_array().size() > jobs::kMaxReviewBatch) return responseErrors::ErrBadAttribute;
      for (const auto& element : v.get_array()) {
        auto named = namedProposalOf(element);
        // One malformed entry refuses the whole request, so a list is never reviewed in part.
        if (!named) return named.error();
        request.Proposals.push_back(std::move(*named));
      }
      // An empty list names nothing: the rules refuse it like a missing one.
      if (request.Proposals.empty()) return responseErrors::ErrBadAttribute;
    } else {
      return responseErrors::ErrBadAttribute;
    }
  }
  // Can be tested only after the loop, since "job_id" may come anywhere in the object.
  if (request.JobID == 0) return responseErrors::ErrInvalidBody;
  return request;
}

std::string reviewJson(const Context& ctx, jobs::Verdict verdict,
                       const jobs::ReviewResult& result) {
  // The same word is each proposal's result and the key of its count, so the answer to an accept
  // has no "rejected" count.
  const std::string_view done = verdict == jobs::Verdict::Accept ? "accepted" : "rejected";
  boost::json::array results;
  results.reserve(result.Outcomes.size());
  std::uint64_t refused = 0;
  for (const jobs::ReviewOutcome& outcome : result.Outcomes) {
    boost::json::object o;
    o["id"] = outcome.ID;
    if (!outcome.Refusal) {
      o["result"] = done;
      o["code"] = nullptr;
      o["error"] = nullptr;
    } else {
      ++refused;
      const platform::Error& why = *outcome.Refusal;
      o["result"] = "refused";
      o["code"] = codeOf(why);
      // The text of this refusal is given the outcome's language name as an argument; the others
      // are looked up without one.
      o["error"] = why.is(responseErrors::ErrProposalTargetChanged)
                       ? responseErrors::GetErrorCode(ctx, why, {outcome.LangName})
                       : responseErrors::GetErrorCode(ctx, why);
    }
    results.push_back(std::move(o));
  }
  boost::json::object counts;
  // Whatever was not refused counts as done: 5 outcomes with 2 refusals give 3 accepted (or
  // rejected) and 2 refused.
  counts[done] = result.Outcomes.size() - refused;
  counts["refused"] = refused;
  return boost::json::serialize(boost::json::object{{"results", std::move(results)},
                                                    {"counts", std::move(counts)},
                                                    {"remaining", result.Remaining}});
}

platform::Status TranslationProposalsHandler::Review(Context& ctx, jobs::Verdict verdict) const {
  const std::uint64_t* user = ctx.get(middleware::kUserIDLocal);
  // The guard sets the local; a route reached without it (a wiring fault) must not serve data.
  if (user == nullptr) return sendError(ctx, responseErrors::ErrInvalidBody);
  const std::string_view contentType = ctx.request().headers.get("Content-Type").value_or("");
  if (platform::http::mediaType(contentType) != "application/json") {
    return sendError(ctx, responseErrors::ErrInvalidBody);
  }
  auto request = parseReviewRequest(ctx.request().body);
  if (!request) return sendError(ctx, request.error());
  // An error here concerns the request as a whole. Proposals refused one by one come back inside
  // the result, so even a review that refused all of them answers 200.
  auto result = review_->Review(*user, verdict, *request);
  if (!result) return sendError(ctx, result.error());
  ctx.sendJson(200, reviewJson(ctx, verdict, *result));
  return platform::okStatus();
}

void TranslationProposalsHandler::Routes(const platform::http::Group& group) const {
  // The routes keep this pointer, not a copy of the handler, so the handler must outlive the
  // router's use of them.
  const TranslationProposalsHandler* h = this;
  group.post("/proposals/accept",
             [h](Context& ctx) { return h->Review(ctx, jobs::Verdict::Accept); });
  group.post("/proposals/reject",
             [h](Context& ctx) { return h->Review(ctx, jobs::Verdict::Reject); });
}

}  // namespace restricted
