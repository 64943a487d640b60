/*
 * Covers the functions that read an API's answers: token usage and error codes from the body, and
 * the time to wait from the headers. Unreadable input gives an empty optional, or false for the
 * quota question, rather than a failure. The current time is passed in as an argument, so date
 * cases give the same result whenever they run. retryWait chooses among header values written in
 * the forms that the two duration parsers are tested on.
 */
#include "app/service/productDescriptionService/openai_answer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace productDescriptionService {
namespace {

using std::chrono::milliseconds;

// 1994-11-06 08:49:37 UTC.
constexpr std::int64_t kDateSeconds = 784111777;

// Builds a time point from seconds since the epoch plus milliseconds, so a case can place "now" a
// fraction of a second before a date.
platform::TimePoint at(std::int64_t seconds, std::int64_t millis = 0) {
  return platform::TimePoint(std::chrono::seconds(seconds) + milliseconds(millis));
}

TEST(ReadUsage, ReadsTheTwoCountsOrNothing) {
  struct Case {
    const char* body;
    std::optional<Usage> want;
  };
  // Usage is all or nothing: both counts must be present as non-negative integers, and one bad
  // count discards the other. Zero is a valid count, distinct from no usage, and total_tokens is
  // not needed.
  const Case cases[] = {
      {R"({"status":"completed","usage":{"input_tokens":120,"output_tokens":45,)"
       R"("total_tokens":165}})",
       Usage{120, 45}},
      {R"({"usage":{"input_tokens":0,"output_tokens":0}})", Usage{0, 0}},
      {R"({"usage":{"input_tokens":12}})", std::nullopt},
      {R"({"usage":{"input_tokens":-1,"output_tokens":3}})", std::nullopt},
      {R"({"usage":{"input_tokens":1.5,"output_tokens":3}})", std::nullopt},
      {R"({"usage":{"input_tokens":"12","output_tokens":3}})", std::nullopt},
      {R"({"usage":null})", std::nullopt},
      {R"({"error":{"message":"no","type":"server_error"}})", std::nullopt},
      {R"({"usage":{"input_tokens":1,)", std::nullopt},
      {"[]", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(readUsage(c.body), c.want) << c.body;
}

TEST(ParseResetDuration, ReadsTheAPIsDurations) {
  struct Case {
    const char* text;
    std::optional<milliseconds> want;
  };
  // Units must run from larger to smaller, each at most once, and are summed: 1h2m3.5s is 3600000
  // + 120000 + 3500 = 3723500 ms. Fractions of a millisecond round up, so 20ns gives 1 ms and a
  // wait is not shorter than the one asked for.
  const Case cases[] = {
      {"1s", milliseconds(1000)},   {"6m0s", milliseconds(360000)},
      {"250ms", milliseconds(250)}, {"1h2m3.5s", milliseconds(3723500)},
      {"0.5s", milliseconds(500)},  {"17ms", milliseconds(17)},
      {"1500us", milliseconds(2)},  // rounded up
      {"20ns", milliseconds(1)},    {"0s", milliseconds(0)},
      {" 2s ", milliseconds(2000)}, {"2m30s", milliseconds(150000)},
      {"", std::nullopt},           {"s", std::nullopt},
      {"5", std::nullopt},                                  // no unit
      {"5x", std::nullopt},                                 // unknown unit
      {"1s2m", std::nullopt},                               // units out of order
      {"1s1s", std::nullopt},                               // a unit twice
      {"-1s", std::nullopt},                                // no sign
      {"1.2.3s", std::nullopt},     {"48h", std::nullopt},  // beyond a day
  };
  for (const Case& c : cases)
    EXPECT_EQ(parseResetDuration(c.text), c.want) << '"' << c.text << '"';
}

TEST(ParseRetryAfter, ReadsSecondsAndHTTPDates) {
  struct Case {
    const char* text;
    platform::TimePoint now;
    std::optional<milliseconds> want;
  };
  // A plain number is a count of seconds, with a fraction allowed but no sign, unit or exponent. A
  // date gives its distance from now: half a second before it is 500 ms, and a date already past
  // gives 0 rather than a negative wait. Only the fixed form ending in GMT is read; the older form
  // with a full weekday name is refused.
  const Case cases[] = {
      {"3", at(0), milliseconds(3000)},
      {"0", at(0), milliseconds(0)},
      {"1.25", at(0), milliseconds(1250)},
      {" 7 ", at(0), milliseconds(7000)},
      {"Sun, 06 Nov 1994 08:49:37 GMT", at(kDateSeconds - 20), milliseconds(20000)},
      {"Sun, 06 Nov 1994 08:49:37 GMT", at(kDateSeconds - 1, 500), milliseconds(500)},
      {"Sun, 06 Nov 1994 08:49:37 GMT", at(kDateSeconds + 60), milliseconds(0)},  // past
      {"Sun, 06 Nov 1994 08:49:37 UTC", at(0), std::nullopt},
      {"Sunday, 06-Nov-94 08:49:37 GMT", at(0), std::nullopt},
      {"Sun, 06 Foo 1994 08:49:37 GMT", at(0), std::nullopt},
      {"Sun, 32 Nov 1994 08:49:37 GMT", at(0), std::nullopt},
      {"-3", at(0), std::nullopt},
      {"3s", at(0), std::nullopt},
      {"", at(0), std::nullopt},
      {"1e9", at(0), std::nullopt},
      {"100000", at(0), std::nullopt},  // beyond a day
  };
  for (const Case& c : cases)
    EXPECT_EQ(parseRetryAfter(c.text, c.now), c.want) << '"' << c.text << '"';
}

TEST(RetryWait, PrefersRetryAfterThenTheLongerReset) {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* name;
    Headers headers;
    std::optional<milliseconds> want;
  };
  // Header names match in either letter case. A readable Retry-After wins even when shorter, 2 s
  // against a reset of 20 s; without one, the longer reset is taken so that both limits have
  // cleared, 6m0s over 120ms. A bad value is skipped on its own and does not spoil the others.
  const Case cases[] = {
      {"retry-after wins",
       {{"x-ratelimit-reset-requests", "20s"}, {"Retry-After", "2"}},
       milliseconds(2000)},
      {"the longer of the resets",
       {{"x-ratelimit-reset-requests", "120ms"}, {"X-RateLimit-Reset-Tokens", "6m0s"}},
       milliseconds(360000)},
      {"an unreadable retry-after falls back to the resets",
       {{"retry-after", "soon"}, {"x-ratelimit-reset-tokens", "1s"}},
       milliseconds(1000)},
      {"an unreadable reset is left out",
       {{"x-ratelimit-reset-requests", "later"}, {"x-ratelimit-reset-tokens", "250ms"}},
       milliseconds(250)},
      {"other fields say nothing",
       {{"x-ratelimit-remaining-requests", "0"}, {"content-type", "application/json"}},
       std::nullopt},
      {"no fields", {}, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(retryWait(c.headers, at(0)), c.want) << c.name;
}

TEST(ReadErrorCode, GivesAPlainCodeOrTypeOnly) {
  struct Case {
    const char* body;
    std::optional<std::string> want;
  };
  // The code comes before the type, and a null code falls back to the type. The long run of
  // letters is refused for its length alone, as its characters are plain.
  const Case cases[] = {
      {R"({"error":{"message":"m","type":"invalid_request_error","code":"invalid_api_key"}})",
       "invalid_api_key"},
      {R"({"error":{"message":"m","type":"server_error","code":null}})", "server_error"},
      {R"({"error":{"message":"m","type":"tokens","code":"rate_limit_exceeded"}})",
       "rate_limit_exceeded"},
      // Not a plain word: it could carry anything, a key included.
      {R"({"error":{"code":"sk-abc def","type":"Bearer sk-abc"}})", std::nullopt},
      {R"({"error":{"code":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}})",
       std::nullopt},
      {R"({"error":"bad"})", std::nullopt},
      {R"({"status":"completed"})", std::nullopt},
      {"<html>502 Bad Gateway</html>", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(readErrorCode(c.body), c.want) << c.body;
}

TEST(IsInsufficientQuota, TellsTheQuotaFromARateLimit) {
  struct Case {
    const char* body;
    bool want;
  };
  // Either the code or the type may name the quota. The same word in the message, or as a body
  // that is not JSON, does not count, so free text cannot turn a rate limit into a quota error.
  const Case cases[] = {
      {R"({"error":{"message":"You exceeded your current quota","type":"insufficient_quota",)"
       R"("param":null,"code":"insufficient_quota"}})",
       true},
      {R"({"error":{"type":"insufficient_quota","code":null}})", true},
      {R"({"error":{"type":"requests","code":"insufficient_quota"}})", true},
      {R"({"error":{"type":"tokens","code":"rate_limit_exceeded"}})", false},
      {R"({"error":{"message":"insufficient_quota"}})", false},
      {"insufficient_quota", false},
      {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(isInsufficientQuota(c.body), c.want) << c.body;
}

}  // namespace
}  // namespace productDescriptionService
