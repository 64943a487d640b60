#include "app/delivery/middleware/rate_limit.hpp"

#include <gtest/gtest.h>

#include <string>

namespace middleware {
namespace {

using namespace std::chrono_literals;
using Clock = RateLimiter::Clock;

TEST(RateLimiter, ABurstOfTheRateThenOneRequestPerShare) {
  RateLimiter limiter(6);  // one share every 10 s
  const Clock::time_point t0{};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(limiter.admit("10.0.0.1", t0), std::nullopt) << i;
  }
  EXPECT_EQ(limiter.admit("10.0.0.1", t0), 10s);
  EXPECT_EQ(limiter.admit("10.0.0.1", t0 + 4s), 6s);
  // Refused requests use nothing up: the share comes back on time.
  EXPECT_EQ(limiter.admit("10.0.0.1", t0 + 10s), std::nullopt);
  EXPECT_EQ(limiter.admit("10.0.0.1", t0 + 10s), 10s);
  EXPECT_EQ(limiter.admit("10.0.0.1", t0 + 19500ms), 1s);
  // Another address has a bucket of its own.
  EXPECT_EQ(limiter.admit("10.0.0.2", t0 + 10s), std::nullopt);
  // A minute of quiet refills the bucket, and not beyond it.
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(limiter.admit("10.0.0.1", t0 + 600s), std::nullopt) << i;
  }
  EXPECT_NE(limiter.admit("10.0.0.1", t0 + 600s), std::nullopt);
}

TEST(RateLimiter, ARateOfZeroOrLessLetsEverythingPass) {
  for (const std::int64_t rate : {0, -5}) {
    RateLimiter limiter(rate);
    for (int i = 0; i < 1000; ++i) {
      ASSERT_EQ(limiter.admit("10.0.0.1", Clock::time_point{}), std::nullopt);
    }
    EXPECT_EQ(limiter.tracked(), 0u);
  }
}

TEST(RateLimiter, ForgetsRefilledClientsAsTheTableGrows) {
  RateLimiter limiter(60);
  const Clock::time_point t0{};
  for (int i = 0; i < 10000; ++i) {
    ASSERT_EQ(limiter.admit("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256), t0),
              std::nullopt);
  }
  EXPECT_EQ(limiter.tracked(), 10000u);
  // A minute later all of them have refilled; new clients push the old ones out.
  for (int i = 0; i < 10000; ++i) {
    ASSERT_EQ(
        limiter.admit("10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256), t0 + 61s),
        std::nullopt);
  }
  EXPECT_LT(limiter.tracked(), 10000u + 10000u);
  EXPECT_LE(limiter.tracked(), 10000u + 1u);
  // A client that still waits for its share is never forgotten.
  RateLimiter strict(1);
  ASSERT_EQ(strict.admit("busy", t0), std::nullopt);
  for (int i = 0; i < 20000; ++i) {
    ASSERT_EQ(strict.admit("c" + std::to_string(i), t0 + 1s), std::nullopt);
  }
  EXPECT_NE(strict.admit("busy", t0 + 2s), std::nullopt);
}

}  // namespace
}  // namespace middleware
