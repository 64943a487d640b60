#include "app/service/translationJobsService/pacing.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace translationJobsService {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(TokenBucket, StartsFullRefillsAtItsRateAndNeverPastItsCapacity) {
  const auto t0 = PaceClock::time_point{} + seconds(100);
  TokenBucket bucket(2.0, 4.0, t0);  // 2 a second, 4 at most
  EXPECT_EQ(bucket.waitFor(4, t0), PaceClock::duration::zero());
  bucket.take(4, t0);
  EXPECT_DOUBLE_EQ(bucket.level(t0), 0);
  // One unit comes in half a second.
  EXPECT_EQ(std::chrono::duration_cast<milliseconds>(bucket.waitFor(1, t0)), milliseconds(500));
  EXPECT_EQ(bucket.waitFor(1, t0 + milliseconds(500)), PaceClock::duration::zero());
  // Long idle does not store more than the capacity.
  EXPECT_DOUBLE_EQ(bucket.level(t0 + seconds(60)), 4);
}

TEST(TokenBucket, ALargeTakeWaitsForAFullBucketAndLeavesADebt) {
  const auto t0 = PaceClock::time_point{} + seconds(100);
  TokenBucket bucket(10.0, 10.0, t0);
  bucket.take(5, t0);
  // 25 is more than the bucket holds: it waits until the bucket is full, not forever.
  EXPECT_EQ(std::chrono::duration_cast<milliseconds>(bucket.waitFor(25, t0)), milliseconds(500));
  bucket.take(25, t0 + milliseconds(500));
  EXPECT_DOUBLE_EQ(bucket.level(t0 + milliseconds(500)), -15);
  // The debt is paid before the next unit: 1.6 s for 16 units.
  EXPECT_EQ(std::chrono::duration_cast<milliseconds>(bucket.waitFor(1, t0 + milliseconds(500))),
            milliseconds(1600));
  // A correction downwards gives back, up to the capacity.
  bucket.take(-100, t0 + milliseconds(500));
  EXPECT_DOUBLE_EQ(bucket.level(t0 + milliseconds(500)), 10);
}

TEST(BackoffDelay, DoublesUpToTheCapWithJitterBetweenHalfAndAll) {
  struct Case {
    int failures;
    milliseconds full;
  };
  const milliseconds base(1000);
  const milliseconds cap(60000);
  const Case cases[] = {{1, milliseconds(1000)},  {2, milliseconds(2000)},
                        {3, milliseconds(4000)},  {6, milliseconds(32000)},
                        {7, milliseconds(60000)}, {40, milliseconds(60000)}};
  for (const Case& c : cases) {
    EXPECT_EQ(backoffDelay(base, cap, c.failures, 0.0), c.full / 2) << c.failures;
    EXPECT_LE(backoffDelay(base, cap, c.failures, 0.999999), c.full) << c.failures;
    EXPECT_GE(backoffDelay(base, cap, c.failures, 0.999999), c.full - milliseconds(1))
        << c.failures;
    for (int i = 0; i < 200; ++i) {
      const milliseconds d = backoffDelay(base, cap, c.failures);
      ASSERT_GE(d, c.full / 2) << c.failures;
      ASSERT_LE(d, c.full) << c.failures;
    }
  }
}

TEST(BackoffDelay, RandomWaitsSpreadOut) {
  bool differ = false;
  const milliseconds first = backoffDelay(milliseconds(1000), milliseconds(60000), 5);
  for (int i = 0; i < 50 && !differ; ++i)
    differ = backoffDelay(milliseconds(1000), milliseconds(60000), 5) != first;
  EXPECT_TRUE(differ);
}

TEST(Gate, WithoutLimitsLetsEveryRequestThrough) {
  Gate gate(0, 0);
  for (int i = 0; i < 1000; ++i)
    ASSERT_TRUE(gate.enter(1e9, {}));
}

TEST(Gate, APauseHoldsRequestsBackUntilStoppingSaysToGiveUp) {
  Gate gate(0, 0);
  gate.pauseUntil(PaceClock::now() + std::chrono::hours(1));
  std::atomic<int> asked{0};
  const auto began = PaceClock::now();
  EXPECT_FALSE(gate.enter(1, [&] { return ++asked > 3; }));
  EXPECT_GE(asked.load(), 4);
  EXPECT_LT(PaceClock::now() - began, seconds(30));
}

TEST(Gate, ABucketOfOneSecondsWorthHoldsTheNextRequest) {
  Gate gate(60, 0);  // one a second, a bucket of one
  ASSERT_TRUE(gate.enter(1, {}));
  std::atomic<bool> stop{false};
  std::atomic<bool> entered{false};
  std::thread second([&] { entered = gate.enter(1, [&] { return stop.load(); }); });
  std::this_thread::sleep_for(milliseconds(100));
  stop = true;
  second.join();
  EXPECT_FALSE(entered.load());
}

// Whether `enter` lets a request through at once: `stopping` says to give up from its second
// question on, which only a request that has to wait asks.
bool passesAtOnce(Gate& gate, double tokens) {
  int asked = 0;
  return gate.enter(tokens, [&] { return ++asked > 1; });
}

TEST(Gate, CorrectsTheTokensOfARequestByItsAnswer) {
  Gate gate(0, 60);  // one token a second, a bucket of one
  ASSERT_TRUE(passesAtOnce(gate, 1));
  EXPECT_FALSE(passesAtOnce(gate, 1));
  // The answer cost nothing: what the estimate took comes back.
  gate.correct(1, 0);
  EXPECT_TRUE(passesAtOnce(gate, 1));
  // It cost ten times the estimate: the debt holds the next request back.
  gate.correct(1, 10);
  EXPECT_FALSE(passesAtOnce(gate, 1));
}

}  // namespace
}  // namespace translationJobsService
