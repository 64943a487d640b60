#pragma once

#include <string>
#include <string_view>

#include "app/service/translationJobsService/proposal_review.hpp"
#include "platform/core/error.hpp"
#include "platform/http/context.hpp"
#include "platform/http/router.hpp"

namespace restricted {

/// The review a JSON body asks for: {"job_id": id, "proposals": [{"id": id, "text": edited},
/// ...]} or {"job_id": id, "all": true, "product_id": id, "lang_id": id, "after_id": id}, ids
/// positive integers, `text`, `product_id`, `lang_id` and `after_id` optional. A body that is no
/// JSON object, a proposal that is no object, a missing id or a member of the wrong type is
/// `ErrInvalidBody`; a member of another name is `ErrBadAttribute`. The rules of a review are
/// checked by `translationJobsService::validateReviewRequest`.
platform::Result<translationJobsService::ReviewRequest> parseReviewRequest(std::string_view body);

/// The answer of a review: {"results": [{"id", "result": "accepted" | "rejected" | "refused",
/// "code": the catalogue key of the refusal without its component ("err_proposal_reviewed"),
/// "error": its text in the request's language}, ...], "counts": {"accepted" or "rejected",
/// "refused"}, "remaining": pending proposals past the last one a review of all took}; code and
/// error are null for a proposal that was not refused.
std::string reviewJson(const platform::http::Context& ctx, translationJobsService::Verdict verdict,
                       const translationJobsService::ReviewResult& result);

/// Accepting and rejecting the proposals of translation jobs, below
/// /api/v1/restricted/translation-jobs.
class TranslationProposalsHandler final {
 public:
  explicit TranslationProposalsHandler(const translationJobsService::ProposalReview& review)
      : review_(&review) {}

  /// Registers the routes on `group`.
  void Routes(const platform::http::Group& group) const;

  /// POST /proposals/accept and /proposals/reject with the JSON body `parseReviewRequest` reads:
  /// 200 with `reviewJson`; a bad body 400 and an unknown job 404, changing nothing.
  platform::Status Review(platform::http::Context& ctx,
                          translationJobsService::Verdict verdict) const;

 private:
  const translationJobsService::ProposalReview* review_;
};

}  // namespace restricted
