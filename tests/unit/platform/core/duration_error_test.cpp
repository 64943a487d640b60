/*
 * Checks the text form of durations, the wrapping and identity of errors, and the success and
 * failure states of Result and Status. The tests share no state, so each can run alone.
 */
#include <gtest/gtest.h>

#include "platform/core/duration.hpp"
#include "platform/core/error.hpp"

namespace platform {
namespace {

using std::chrono::nanoseconds;

TEST(FormatDuration, CompactNotation) {
  struct Case {
    std::int64_t ns;
    const char* text;
  };
  // Below a minute one unit carries a trimmed decimal fraction; from a minute on, lower units stay
  // even when zero. 5'430.1 s is 3'600 + 30 * 60 + 30.1, hence 1h30m30.1s.
  const Case cases[] = {
      {0, "0s"},
      {1, "1ns"},
      {999, "999ns"},
      {1'000, "1µs"},
      {1'500, "1.5µs"},
      {850'000, "850µs"},
      {1'234'567, "1.234567ms"},
      {1'000'000, "1ms"},
      {2'500'000'000, "2.5s"},
      {90'000'000'000, "1m30s"},
      {3'600'000'000'000, "1h0m0s"},
      {5'430'100'000'000, "1h30m30.1s"},
      {-1'500, "-1.5µs"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(formatDuration(nanoseconds(c.ns)), c.text) << c.ns;
}

TEST(Error, WrapKeepsTextAndIdentity) {
  const Error sentinel = Error::make("record not found");
  const Error wrapped = Error::wrap("database error: %w", sentinel);
  EXPECT_EQ(wrapped.text(), "database error: record not found");
  // Identity runs from the wrapper to what it wraps, not back, and does not go by text: a second
  // error with equal text is a different one.
  EXPECT_TRUE(wrapped.is(sentinel));
  EXPECT_FALSE(sentinel.is(wrapped));
  EXPECT_FALSE(wrapped.is(Error::make("record not found")));
  EXPECT_EQ(Error::wrap("x %w y", sentinel).text(), "x record not found y");
  // A format without %w still keeps the cause, appended after a colon.
  EXPECT_EQ(Error::wrap("no verb", sentinel).text(), "no verb: record not found");
}

TEST(Error, HttpStatusOnlyOnTheFrameworkErrorItself) {
  const Error notFound = Error::http(404, "Not Found");
  EXPECT_EQ(notFound.httpStatus(), 404);
  // 0 means no status, and a wrapped 404 reports it too.
  EXPECT_EQ(Error::wrap("outer: %w", notFound).httpStatus(), 0);
  EXPECT_EQ(Error::make("plain").httpStatus(), 0);
}

TEST(Result, HoldsValueOrError) {
  Result<int> ok = 5;
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, 5);
  Result<int> bad = Error::make("nope");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), "nope");
  Status fine;
  EXPECT_TRUE(fine.ok());
}

}  // namespace
}  // namespace platform
