/*
 * Pins down how failed mail is retried. planRetry turns the number of attempts and the age of a
 * message into either a wait or a decision to give up, retryPolicy turns configured durations into
 * usable limits, and storableError reduces an error text to short printable ASCII.
 */
#include "app/service/emailService/outbox.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace emailService {
namespace {

using namespace std::chrono_literals;
using std::chrono::microseconds;
using std::chrono::milliseconds;

struct RetryCase {
  // Becomes the suffix of the GoogleTest name, so it must be unique in the suite and hold only
  // letters, digits and underscores.
  const char* name;
  std::uint64_t attempts;
  microseconds age;
  RetryDecision expected;
};

void PrintTo(const RetryCase& c, std::ostream* os) {
  *os << c.name;
}

// 1 s doubling up to 8 s, given up one minute after queueing.
constexpr RetryPolicy kPolicy{1000ms, 8000ms, 60000ms};

class PlanRetryTest : public testing::TestWithParam<RetryCase> {};

TEST_P(PlanRetryTest, WaitsDoubleUpToTheLongestAndTheLastAttemptFallsOnTheGiveUpTime) {
  EXPECT_EQ(planRetry(kPolicy, GetParam().attempts, GetParam().age), GetParam().expected);
}

// The wait is the initial delay doubled for each earlier attempt, capped by the longest delay and
// by the time left: attempt 4 gives 1000 ms × 8 = 8000 ms, but at an age of 57 s only 3000 ms of
// the 60 s remain.
INSTANTIATE_TEST_SUITE_P(
    Attempts, PlanRetryTest,
    testing::Values(RetryCase{"FirstFailureWaitsTheInitialDelay", 1, 0us, {false, 1000ms}},
                    RetryCase{"SecondWaitsTwice", 2, 1s, {false, 2000ms}},
                    RetryCase{"ThirdWaitsFourTimes", 3, 3s, {false, 4000ms}},
                    RetryCase{"FourthReachesTheLongest", 4, 7s, {false, 8000ms}},
                    RetryCase{"LaterOnesStayAtTheLongest", 9, 40s, {false, 8000ms}},
                    RetryCase{"ManyAttemptsDoNotOverflow", 1000, 40s, {false, 8000ms}},
                    RetryCase{"ZeroAttemptsCountAsTheFirst", 0, 0us, {false, 1000ms}},
                    RetryCase{"WaitEndsAtTheGiveUpTime", 9, 57s, {false, 3000ms}},
                    RetryCase{"GivenUpAtTheGiveUpTime", 9, 60s, {true, 0ms}},
                    RetryCase{"GivenUpAfterIt", 2, 61s, {true, 0ms}}),
    [](const testing::TestParamInfo<RetryCase>& info) { return info.param.name; });

// An age of 0 has already reached a limit of 0, so the first failure is final.
TEST(PlanRetry, NoGiveUpTimeMeansOneAttempt) {
  EXPECT_EQ(planRetry({1000ms, 8000ms, 0ms}, 1, 0us), (RetryDecision{true, 0ms}));
}

TEST(RetryPolicyOfConfiguration, ZeroAndNegativeValuesCannotMakeTheSendersSpin) {
  config::EmailConfig cfg;  // a section that failed to load is all zero
  RetryPolicy p = retryPolicy(cfg);
  EXPECT_EQ(p.InitialDelay, kMinRetryDelay);
  EXPECT_EQ(p.MaxDelay, kMinRetryDelay);
  EXPECT_EQ(p.GiveUpAfter, 0ms);

  cfg.RetryInitial = 5s;
  cfg.RetryMax = 1s;  // shorter than the first wait: no growth
  cfg.GiveUpAfter = -1h;
  p = retryPolicy(cfg);
  EXPECT_EQ(p.InitialDelay, 5000ms);
  EXPECT_EQ(p.MaxDelay, 5000ms);
  EXPECT_EQ(p.GiveUpAfter, 0ms);
}

TEST(StorableError, KeepsPrintableAsciiAndCutsLongTexts) {
  EXPECT_EQ(storableError("server refused RCPT TO: 550 no such user"),
            "server refused RCPT TO: 550 no such user");
  // Each byte outside printable ASCII becomes one question mark, so the two-byte UTF-8 character
  // at the end yields two.
  EXPECT_EQ(storableError("a\r\nb\tc\xc5\x82"), "a??b?c??");
  EXPECT_EQ(storableError(std::string(600, 'x')), std::string(500, 'x'));
}

}  // namespace
}  // namespace emailService
