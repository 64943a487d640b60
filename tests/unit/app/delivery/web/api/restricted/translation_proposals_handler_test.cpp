/*
 * Exercises the two ends of a review call: parseReviewRequest turns a JSON body into a request or
 * an error, and reviewJson turns the outcomes of a review into the JSON answer. The parsing tests
 * pass strings straight in and compare errors by identity, so they need no HTTP exchange. The
 * answer tests run on a fixture that first puts a text store and a language into the request
 * context, because refusal messages are looked up there.
 */
#include "app/delivery/web/api/restricted/translation_proposals_handler.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/utils/i18n/translations_store.hpp"
#include "app/utils/responseErrors/response_errors.hpp"
#include "tests/unit/support/http_fixture.hpp"

namespace restricted {
namespace {

namespace jobs = translationJobsService;

TEST(ParseReviewRequest, ReadsNamedProposalsWithTheirTextsAndAllWithItsNarrowing) {
  auto named =
      parseReviewRequest(R"({"job_id":7,"proposals":[{"id":12,"text":"<p>Kubek</p>"},{"id":13}]})");
  ASSERT_TRUE(named) << named.error().text();
  EXPECT_EQ(named->JobID, 7U);
  EXPECT_FALSE(named->All);
  ASSERT_EQ(named->Proposals.size(), 2U);
  EXPECT_EQ(named->Proposals[0].ID, 12U);
  EXPECT_EQ(named->Proposals[0].Text, std::optional<std::string>("<p>Kubek</p>"));
  EXPECT_EQ(named->Proposals[1].ID, 13U);
  // An absent text stays nullopt rather than becoming an empty string, so a caller can tell "no
  // text sent" from a text; an explicit null is refused in the next test.
  EXPECT_EQ(named->Proposals[1].Text, std::nullopt);

  auto all =
      parseReviewRequest(R"({"all":true,"job_id":7,"product_id":3,"lang_id":2,"after_id":12})");
  ASSERT_TRUE(all) << all.error().text();
  EXPECT_TRUE(all->All);
  EXPECT_TRUE(all->Proposals.empty());
  EXPECT_EQ(all->ProductID, std::optional<std::uint64_t>(3));
  EXPECT_EQ(all->LangID, std::optional<std::uint64_t>(2));
  EXPECT_EQ(all->AfterID, std::optional<std::uint64_t>(12));
}

TEST(ParseReviewRequest, RefusesBodiesOfTheWrongShapeOrTypes) {
  struct Case {
    const char* body;
    const platform::Error* err;
  };
  // A missing or wrongly typed value gives ErrInvalidBody, while a body of the right types with an
  // empty list or an unknown key gives ErrBadAttribute. Identifiers must be positive and fit a
  // signed 64-bit integer: 9223372036854775808 is 2^63, one past the largest, and 0 is refused
  // too.
  const Case cases[] = {
      {"", &responseErrors::ErrInvalidBody},
      {"[]", &responseErrors::ErrInvalidBody},
      {R"({"all":true})", &responseErrors::ErrInvalidBody},
      {R"({"job_id":"7","all":true})", &responseErrors::ErrInvalidBody},
      {R"({"job_id":0,"all":true})", &responseErrors::ErrInvalidBody},
      {R"({"job_id":9223372036854775808,"all":true})", &responseErrors::ErrInvalidBody},
      {R"({"job_id":7,"all":"true"})", &responseErrors::ErrInvalidBody},
      {R"({"job_id":7,"all":true,"product_id":-3})", &responseErrors::ErrInvalidBody},
      {R"({"job_id":7,"all":true,"after_id":"12"})", &responseErrors::ErrInvalidBody},
      {R"({"job_id":7,"proposals":{"id":1}})", &responseErrors::ErrInvalidBody},
      {R"({"job_id":7,"proposals":[12]})", &responseErrors::ErrInvalidBody},
      {R"({"job_id":7,"proposals":[{"text":"x"}]})", &responseErrors::ErrInvalidBody},
      {R"({"job_id":7,"proposals":[{"id":1.5}]})", &responseErrors::ErrInvalidBody},
      {R"({"job_id":7,"proposals":[{"id":1,"text":null}]})", &responseErrors::ErrInvalidBody},
      {R"({"job_id":7,"proposals":[]})", &responseErrors::ErrBadAttribute},
      {R"({"job_id":7,"proposals":[{"id":1,"state":"accepted"}]})",
       &responseErrors::ErrBadAttribute},
      {R"({"job_id":7,"all":true,"field":"name"})", &responseErrors::ErrBadAttribute},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto request = parseReviewRequest(c.body);
    ASSERT_FALSE(request);
    EXPECT_TRUE(request.error().is(*c.err)) << request.error().text();
  }
}

TEST(ParseReviewRequest, RefusesMoreProposalsThanAReviewTakes) {
  std::string body = R"({"job_id":7,"proposals":[)";
  // Every entry is well formed and has its own id, counted from 1 to one past the limit, so only
  // the number of entries can cause the refusal.
  for (std::size_t i = 1; i <= jobs::kMaxReviewBatch + 1; ++i)
    body += (i == 1 ? "" : ",") + std::string(R"({"id":)") + std::to_string(i) + "}";
  auto request = parseReviewRequest(body + "]}");
  ASSERT_FALSE(request);
  EXPECT_TRUE(request.error().is(responseErrors::ErrBadAttribute));
}

class ReviewJson : public testing::Test, protected testsupport::HttpExchange {
 protected:
  // Loads a single text, so the tests can show both paths: a code with a text gets it with %s
  // filled in, and a code without one falls back to "error." plus the code. The context receives
  // the address of texts, so the store must stay alive while ctx is used.
  void SetUp() override {
    model::Translation t;
    t.LangID = 1;
    t.Key = "err_proposal_target_changed";
    t.Data = "The text in %s was changed.";
    t.Scope = model::Scope{1, "Backend"};
    t.Component = model::Component{1, "error"};
    ASSERT_TRUE(texts.LoadTranslations({t}).ok());
    ctx.set(i18n::kRequestLanguage, {1, &texts});
  }
  i18n::TranslationsStore texts;
};

TEST_F(ReviewJson, ListsEachOutcomeWithTheCodeAndTextOfItsRefusalAndTheCounts) {
  jobs::ReviewResult result;
  // An outcome without an error counts as accepted. The wrapped error of 14 still yields the code
  // of the error inside it, without the "description: bad" prefix. The plain error of 15 has no
  // code of its own, so it becomes the internal server error and its database message stays out of
  // the answer.
  result.Outcomes = {
      {12, std::nullopt, "Polski"},
      {13, responseErrors::ErrProposalTargetChanged, "Polski"},
      {14, platform::Error::wrap("description: bad: %w", responseErrors::ErrInvalidHTML), "Polski"},
      {15, platform::Error::make("database error: gone"), "Polski"},
  };
  result.Remaining = 4;
  EXPECT_EQ(reviewJson(ctx, jobs::Verdict::Accept, result),
            R"({"results":[{"id":12,"result":"accepted","code":null,"error":null},)"
            R"({"id":13,"result":"refused","code":"err_proposal_target_changed",)"
            R"("error":"The text in Polski was changed."},)"
            R"({"id":14,"result":"refused","code":"err_invalid_html",)"
            R"("error":"error.err_invalid_html"},)"
            R"({"id":15,"result":"refused","code":"err_internal_server_error",)"
            R"("error":"error.err_internal_server_error"}],)"
            R"("counts":{"accepted":1,"refused":3},"remaining":4})");
  // Keeps only the outcome without an error, to show that the verdict alone picks the word
  // "rejected" and the name of the first count.
  result.Outcomes.resize(1);
  result.Remaining = 0;
  EXPECT_EQ(reviewJson(ctx, jobs::Verdict::Reject, result),
            R"({"results":[{"id":12,"result":"rejected","code":null,"error":null}],)"
            R"("counts":{"rejected":1,"refused":0},"remaining":0})");
}

}  // namespace
}  // namespace restricted
