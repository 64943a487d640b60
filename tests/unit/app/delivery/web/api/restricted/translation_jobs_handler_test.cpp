/*
 * Checks how the body of a request for a translation job is read and how the state of an item is
 * recognised. The body parser returns either a filled job or one of two shared errors: one for a
 * wrong shape, type or range, the other for a member it does not know. Members that may be left
 * out keep the defaults of the job type. Both functions are called directly on text, so no
 * request, user or database is involved.
 */
#include "app/delivery/web/api/restricted/translation_jobs_handler.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/utils/responseErrors/response_errors.hpp"

namespace restricted {
namespace {

using translationJobsService::NewJob;

TEST(ParseNewJob, ReadsEveryMemberAndKeepsTheDefaultsOfMissingOnes) {
  auto job = parseNewJob(
      R"({"shop_id":1,"source_lang_id":2,"target_lang_ids":[3,4],"product_ids":[10,11],)"
      R"("fields":["name"],"mode":"stale","apply":"apply"})");
  ASSERT_TRUE(job) << job.error().text();
  EXPECT_EQ(job->ShopID, 1U);
  EXPECT_EQ(job->SourceLangID, 2U);
  EXPECT_EQ(job->TargetLangIDs, (std::vector<std::uint64_t>{3, 4}));
  EXPECT_EQ(job->ProductIDs, (std::vector<std::uint64_t>{10, 11}));
  // The body named products and no search, so the optional stays empty.
  EXPECT_EQ(job->Search, std::nullopt);
  EXPECT_EQ(job->Fields, std::vector<std::string>{"name"});
  EXPECT_EQ(job->Mode, "stale");
  EXPECT_EQ(job->Apply, "apply");

  // Just the shop and the source language are required. An empty search is not the same as none:
  // it arrives as an optional that holds an empty string.
  auto defaults = parseNewJob(R"({"shop_id":1,"source_lang_id":2,"search":""})");
  ASSERT_TRUE(defaults) << defaults.error().text();
  EXPECT_EQ(defaults->Search, std::optional<std::string>(""));
  EXPECT_EQ(defaults->Mode, "fill-empty");
  EXPECT_EQ(defaults->Apply, "review");
  EXPECT_TRUE(defaults->Fields.empty());
}

TEST(ParseNewJob, RefusesBodiesOfTheWrongShapeOrTypes) {
  struct Case {
    const char* body;
    // Points to the shared error object, which the check below compares with is().
    const platform::Error* err;
  };
  // Ids must be JSON integers from 1 to the signed 64-bit maximum. That excludes the string "1",
  // 1.0, which is a floating-point number in JSON terms here, and 9223372036854775808, one above
  // the maximum. A null is refused where a string or an id is expected and does not count as a
  // missing member. The last row is well formed apart from an unknown member, hence its different
  // error.
  const Case cases[] = {
      {"", &responseErrors::ErrInvalidBody},
      {"{", &responseErrors::ErrInvalidBody},
      {"[]", &responseErrors::ErrInvalidBody},
      {"null", &responseErrors::ErrInvalidBody},
      {R"({"source_lang_id":1})", &responseErrors::ErrInvalidBody},
      {R"({"shop_id":1})", &responseErrors::ErrInvalidBody},
      {R"({"shop_id":"1","source_lang_id":1})", &responseErrors::ErrInvalidBody},
      {R"({"shop_id":0,"source_lang_id":1})", &responseErrors::ErrInvalidBody},
      {R"({"shop_id":-1,"source_lang_id":1})", &responseErrors::ErrInvalidBody},
      {R"({"shop_id":1.0,"source_lang_id":1})", &responseErrors::ErrInvalidBody},
      {R"({"shop_id":9223372036854775808,"source_lang_id":1})", &responseErrors::ErrInvalidBody},
      {R"({"shop_id":1,"source_lang_id":1,"target_lang_ids":2})", &responseErrors::ErrInvalidBody},
      {R"({"shop_id":1,"source_lang_id":1,"target_lang_ids":[2,"3"]})",
       &responseErrors::ErrInvalidBody},
      {R"({"shop_id":1,"source_lang_id":1,"product_ids":[null]})", &responseErrors::ErrInvalidBody},
      {R"({"shop_id":1,"source_lang_id":1,"search":null})", &responseErrors::ErrInvalidBody},
      {R"({"shop_id":1,"source_lang_id":1,"fields":"name"})", &responseErrors::ErrInvalidBody},
      {R"({"shop_id":1,"source_lang_id":1,"fields":[true]})", &responseErrors::ErrInvalidBody},
      {R"({"shop_id":1,"source_lang_id":1,"mode":1})", &responseErrors::ErrInvalidBody},
      {R"({"shop_id":1,"source_lang_id":1,"apply":null})", &responseErrors::ErrInvalidBody},
      {R"({"shop_id":1,"source_lang_id":1,"priority":1})", &responseErrors::ErrBadAttribute},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto job = parseNewJob(c.body);
    // Stops here if the body was accepted, because the next line reads the error.
    ASSERT_FALSE(job);
    EXPECT_TRUE(job.error().is(*c.err)) << job.error().text();
  }
}

TEST(ParseItemState, TakesTheItemStatesOnly) {
  // The result has two levels: the outer optional tells whether the text is acceptable, the inner
  // one whether it names a state. Empty text is acceptable and names none.
  const auto none = parseItemState("");
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  for (const char* state : {"queued", "running", "done", "failed", "cancelled"}) {
    EXPECT_EQ(parseItemState(state), std::optional<std::optional<std::string>>(state));
  }
  for (const char* text : {"paused", "QUEUED", "queued ", "pending"}) {
    // Comparing with nullopt looks at the outer level, so these texts are refused and not read as
    // "no state". Case and trailing blanks matter.
    EXPECT_EQ(parseItemState(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace restricted
