/*
 * Checks two calculations on plain numbers: how many connections a descriptor limit allows, and
 * how often to sweep for expired ones.
 */
#include "platform/http/limits.hpp"

#include <gtest/gtest.h>

namespace platform::http {
namespace {

using std::chrono::milliseconds;

TEST(ConnectionCap, LeavesDescriptorsForEverythingElse) {
  EXPECT_EQ(effectiveConnectionCap(4096, 1 << 20), 4096U);
  EXPECT_EQ(effectiveConnectionCap(4096, 1024), 768U);  // a quarter stays free
  // A quarter of 200 is only 50, so 64 are held back: 200 - 64 = 136.
  EXPECT_EQ(effectiveConnectionCap(4096, 200), 136U);   // and at least 64
  EXPECT_EQ(effectiveConnectionCap(100, 1024), 100U);
  // Fewer than 64 descriptors exist, yet the cap does not drop below one connection.
  EXPECT_EQ(effectiveConnectionCap(4096, 10), 1U);
}

TEST(SweepPeriod, AQuarterOfTheShortestLimitWithinBounds) {
  Limits limits;
  EXPECT_EQ(sweepPeriod(limits), milliseconds(1000));
  limits.bodyTimeout = milliseconds(2000);
  EXPECT_EQ(sweepPeriod(limits), milliseconds(500));
  // A quarter of 10 ms would be 2.5 ms; the lower bound raises it to 50 ms.
  limits.idleTimeout = milliseconds(10);
  EXPECT_EQ(sweepPeriod(limits), milliseconds(50));
}

}  // namespace
}  // namespace platform::http
