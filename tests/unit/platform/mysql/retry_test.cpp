/*
 * Checks how conflicting database work is retried: how long the pause before each retry is, which
 * errors lead to another run, and what the caller gets back at the end. The delay tests pass the
 * random word in themselves, so the expected bounds are exact. The retry tests use a policy with
 * zero delays and count the runs of a lambda that fails a set number of times.
 */
#include "platform/mysql/retry.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>

namespace platform::mysql {
namespace {

using std::chrono::microseconds;

TEST(RetryDelay, DoublesUpToTheCeilingAndStaysWithinItsJitteredHalf) {
  const RetryPolicy policy{5, microseconds(1000), microseconds(5000)};
  const struct {
    // Counted from 1: retry 1 waits the first delay undoubled, retry 3 gives 1000 * 2 * 2 = 4000,
    // and retry 4 would give 8000 but is cut to 5000.
    int retry;
    microseconds full;
  } cases[] = {{1, microseconds(1000)},
               {2, microseconds(2000)},
               {3, microseconds(4000)},
               {4, microseconds(5000)},
               {30, microseconds(5000)}};
  for (const auto& c : cases) {
    for (const std::uint64_t random :
         {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{499}, std::uint64_t{12345},
          std::numeric_limits<std::uint64_t>::max()}) {
      const microseconds d = retryDelay(policy, c.retry, random);
      EXPECT_GE(d, c.full / 2) << c.retry << " " << random;
      EXPECT_LE(d, c.full) << c.retry << " " << random;
    }
    // The lowest word gives the half, the span's last value the whole delay.
    EXPECT_EQ(retryDelay(policy, c.retry, 0), c.full / 2);
    EXPECT_EQ(retryDelay(policy, c.retry, static_cast<std::uint64_t>(c.full.count() / 2)), c.full);
  }
}

TEST(RetryDelay, NegativeOrZeroBoundsGiveNoPause) {
  EXPECT_EQ(retryDelay({4, microseconds(0), microseconds(0)}, 3, 77), microseconds(0));
  EXPECT_EQ(retryDelay({4, microseconds(-5), microseconds(-1)}, 1, 77), microseconds(0));
  // A first delay above the ceiling is cut to it.
  EXPECT_LE(retryDelay({4, microseconds(900), microseconds(100)}, 1, 12345), microseconds(100));
}

// Gives the failing arm of the conditional below the Status type that the work returns.
Status failing(const Error& err) {
  return err;
}

TEST(RetryOnConflict, RetriesOnlyConflictsAndOnlyAsOftenAsThePolicySays) {
  const Error other = Error::make("Error 1062 (23000): Duplicate entry");
  // What marks this as a conflict is the wrapped sentinel, not the MySQL error number in its text.
  const Error conflict =
      Error::wrap("Error 1213 (40001): Deadlock found when trying to get lock (%w)", ErrConflict);
  const struct {
    std::string name;
    // Includes the first run, so 4 allows three retries and 1 allows none.
    int attempts;
    int failuresBeforeSuccess;  // the work fails this often, then succeeds
    const Error* failure;
    int wantRuns;
    bool wantOk;
  } cases[] = {
      {"success at once", 4, 0, &conflict, 1, true},
      {"two conflicts, then success", 4, 2, &conflict, 3, true},
      {"conflicts on the last attempt too", 4, 10, &conflict, 4, false},
      {"no retry allowed", 1, 1, &conflict, 1, false},
      {"other errors are never retried", 4, 3, &other, 1, false},
  };
  for (const auto& c : cases) {
    int runs = 0;
    const Status st = retryOnConflict(
        [&]() -> Status {
          ++runs;
          // The run is counted before the comparison: with two failures, runs 1 and 2 fail and run
          // 3 succeeds.
          return runs <= c.failuresBeforeSuccess ? failing(*c.failure) : okStatus();
        },
        RetryPolicy{c.attempts, microseconds(0), microseconds(0)});
    EXPECT_EQ(runs, c.wantRuns) << c.name;
    EXPECT_EQ(static_cast<bool>(st), c.wantOk) << c.name;
    if (!c.wantOk) {
      // The caller gets the work's own error, also once the attempts are used up.
      EXPECT_TRUE(st.error() == *c.failure) << c.name;
    }
  }
}

TEST(RetryOnConflict, HandsBackTheValueOfTheRunThatSucceeded) {
  int runs = 0;
  const Result<int> r = retryOnConflict(
      [&]() -> Result<int> {
        // The counter lives outside the lambda, so it survives between runs; the third returns 3 *
        // 10.
        if (++runs < 3) return Error::wrap("commit: %w", ErrConflict);
        return runs * 10;
      },
      RetryPolicy{4, microseconds(0), microseconds(0)});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 30);
}

TEST(Conflict, OnlyErrorsWrappingTheSentinelCount) {
  EXPECT_TRUE(isConflict(ErrConflict));
  EXPECT_TRUE(isConflict(Error::wrap("outer: %w", Error::wrap("inner: %w", ErrConflict))));
  // The same text is not the same error.
  EXPECT_FALSE(isConflict(Error::make(ErrConflict.text())));
  EXPECT_FALSE(isConflict(ErrRecordNotFound));
}

}  // namespace
}  // namespace platform::mysql
