#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/service/translationJobsService/translation_jobs_service.hpp"
#include "platform/core/error.hpp"
#include "platform/http/context.hpp"
#include "platform/http/router.hpp"

namespace restricted {

/// The job a create request's JSON body asks for: {"shop_id", "source_lang_id",
/// "target_lang_ids": [ids], "product_ids": [ids] or "search": text, "fields": [names],
/// "mode", "apply"}, ids positive integers. A body that is no JSON object or holds a member of
/// the wrong type is `ErrInvalidBody`; a member of another name is `ErrBadAttribute`. The
/// values themselves are checked by `translationJobsService::validateNewJob`.
platform::Result<translationJobsService::NewJob> parseNewJob(std::string_view body);

/// The state filter of an item list: "" (also for a missing key) filters nothing; else one of
/// the item states, nullopt for any other text.
std::optional<std::optional<std::string>> parseItemState(std::string_view text);

/// The filters of a proposal list: `state` (one of the proposal states), `product_id` and
/// `lang_id` (positive ids), each "" or missing for no filter; nullopt for any other value.
std::optional<translationJobsService::ProposalFilter> parseProposalFilter(
    const platform::http::Context& ctx);

/// A job as JSON: {"id","created_by","shop_id","source_lang_id","target_lang_ids","fields",
/// "mode","apply","state","counts":{"queued","running","done","failed","cancelled","total"},
/// "tokens_in","tokens_out","cost_estimate_usd","stop_reason","created_at","started_at","finished_at",
/// "updated_at","errors":[{"product_id","target_lang_id","error"}, ...]}; times in RFC 3339,
/// null when unset.
std::string jobJson(const translationJobsService::Job& job);

/// The translation jobs below /api/v1/restricted/translation-jobs. A job is named by the query
/// key `id`; one job and every change answer {"job": the job as it is afterwards}, lists
/// {"items": [...], "count": n} paged by `limit` and `offset` as the product search is.
class TranslationJobsHandler final {
 public:
  explicit TranslationJobsHandler(const translationJobsService::TranslationJobsService& service)
      : service_(&service) {}

  /// Registers the routes on `group`.
  void Routes(const platform::http::Group& group) const;

  /// POST "": creates a job from the JSON body; 201 {"job": ...}.
  platform::Status Create(platform::http::Context& ctx) const;
  /// GET ""?limit&offset: the jobs, newest first.
  platform::Status List(platform::http::Context& ctx) const;
  /// GET /job?id: one job with a sample of its item errors.
  platform::Status Get(platform::http::Context& ctx) const;
  /// GET /items?id[&state][&limit][&offset]: a job's items.
  platform::Status Items(platform::http::Context& ctx) const;
  /// GET /proposals?id[&state][&product_id][&lang_id][&limit][&offset]: a job's proposals, each
  /// with whether its source or target text changed since it was made.
  platform::Status Proposals(platform::http::Context& ctx) const;
  /// POST /pause, /resume, /cancel, /retry-failed ?id: one state change.
  platform::Status Change(platform::http::Context& ctx,
                          translationJobsService::Control control) const;

 private:
  const translationJobsService::TranslationJobsService* service_;
};

}  // namespace restricted
