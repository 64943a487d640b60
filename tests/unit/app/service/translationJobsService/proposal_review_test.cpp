/*
 * Checks which review requests validateReviewRequest lets pass for a given verdict. Two small
 * builders make a valid request, either naming proposals or asking for all; most cases then change
 * one attribute, and one loop compares the outcome. Every refusal has to be ErrBadAttribute.
 */
#include "app/service/translationJobsService/proposal_review.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "app/utils/responseErrors/response_errors.hpp"

namespace translationJobsService {
namespace {

// Gives the ids 1 to count, distinct and without edited text, so a refusal comes from the count or
// from what the case changes.
ReviewRequest named(std::size_t count) {
  ReviewRequest request;
  request.JobID = 7;
  for (std::size_t i = 0; i < count; ++i)
    request.Proposals.push_back({i + 1, std::nullopt});
  return request;
}

ReviewRequest all() {
  ReviewRequest request;
  request.JobID = 7;
  request.All = true;
  return request;
}

// A request either names between 1 and kMaxReviewBatch distinct proposals or sets All, not both.
// Product, language and the id to go on from narrow All only, and edited texts go with accepting
// only.
TEST(ValidateReviewRequest, TakesNamedProposalsOrAllAndNothingBetween) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas below can capture nothing; each request is built
    // when its case runs.
    ReviewRequest (*make)();
    Verdict verdict;
    bool ok;
  };
  const Case cases[] = {
      {"one", [] { return named(1); }, Verdict::Accept, true},
      {"the most", [] { return named(kMaxReviewBatch); }, Verdict::Reject, true},
      {"edited texts when accepting",
       [] {
         auto r = named(2);
         // An empty text still counts as an edit, unlike no value, and is allowed here.
         r.Proposals[1].Text = "";
         return r;
       },
       Verdict::Accept, true},
      {"all", all, Verdict::Reject, true},
      {"all of a product and language",
       [] {
         auto r = all();
         r.ProductID = 3;
         r.LangID = 2;
         return r;
       },
       Verdict::Accept, true},
      {"all past a proposal",
       [] {
         auto r = all();
         r.AfterID = 12;
         return r;
       },
       Verdict::Accept, true},
      {"neither", [] { return named(0); }, Verdict::Accept, false},
      {"both",
       [] {
         auto r = named(1);
         r.All = true;
         return r;
       },
       Verdict::Accept, false},
      {"one too many", [] { return named(kMaxReviewBatch + 1); }, Verdict::Accept, false},
      {"a repeated id",
       [] {
         auto r = named(3);
         // The ids become 1, 2, 1, so the repeat is not next to its first use and comparing
         // neighbours alone would miss it.
         r.Proposals[2].ID = 1;
         return r;
       },
       Verdict::Accept, false},
      {"a product without all",
       [] {
         auto r = named(1);
         r.ProductID = 3;
         return r;
       },
       Verdict::Accept, false},
      {"a language without all",
       [] {
         auto r = named(1);
         r.LangID = 2;
         return r;
       },
       Verdict::Reject, false},
      {"a place to go on from without all",
       [] {
         auto r = named(1);
         r.AfterID = 12;
         return r;
       },
       Verdict::Accept, false},
      {"an edited text when rejecting",
       [] {
         auto r = named(2);
         r.Proposals[0].Text = "Kubek";
         return r;
       },
       Verdict::Reject, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto st = validateReviewRequest(c.make(), c.verdict);
    EXPECT_EQ(st.ok(), c.ok);
    if (!c.ok) {
      EXPECT_TRUE(st.error().is(responseErrors::ErrBadAttribute)) << st.error().text();
    }
  }
}

}  // namespace
}  // namespace translationJobsService
