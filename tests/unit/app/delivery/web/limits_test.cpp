/*
 * Checks how configured limits become the limits of the HTTP server: positive values are taken
 * over, body sizes are converted from MiB to bytes, and other values leave the server's defaults
 * in place.
 */
#include "app/delivery/web/limits.hpp"

#include <gtest/gtest.h>

namespace web {
namespace {

using namespace std::chrono_literals;

TEST(HTTPLimits, TakesPositiveValues) {
  // The values go by position: header, body, idle and send timeouts, connections in total and per
  // client, then body memory and spool. A memory value of 8 becomes 8388608 bytes.
  config::LimitsConfig cfg{1500ms, 2s, 3s, 4s, 10, 2, 8, 16};
  const platform::http::Limits limits = HTTPLimits(cfg);
  EXPECT_EQ(limits.headerTimeout, 1500ms);
  EXPECT_EQ(limits.bodyTimeout, 2s);
  EXPECT_EQ(limits.idleTimeout, 3s);
  EXPECT_EQ(limits.sendTimeout, 4s);
  EXPECT_EQ(limits.maxConnections, 10U);
  EXPECT_EQ(limits.maxConnectionsPerClient, 2U);
  EXPECT_EQ(limits.bodyMemory, 8U * 1024 * 1024);
  EXPECT_EQ(limits.bodySpool, 16U * 1024 * 1024);
}

// A value that did not load is zero: the limit stays in force at its default, never "none".
TEST(HTTPLimits, ZeroOrNegativeValuesKeepTheDefaults) {
  // Read from a default-constructed object, so the test follows when a default changes.
  const platform::http::Limits defaults;
  for (const config::LimitsConfig& cfg :
       {config::LimitsConfig{}, config::LimitsConfig{-1s, -1s, -1s, -1s, -1, -1, -1, -1}}) {
    const platform::http::Limits limits = HTTPLimits(cfg);
    EXPECT_EQ(limits.headerTimeout, defaults.headerTimeout);
    EXPECT_EQ(limits.bodyTimeout, defaults.bodyTimeout);
    EXPECT_EQ(limits.idleTimeout, defaults.idleTimeout);
    EXPECT_EQ(limits.sendTimeout, defaults.sendTimeout);
    EXPECT_EQ(limits.maxConnections, defaults.maxConnections);
    EXPECT_EQ(limits.maxConnectionsPerClient, defaults.maxConnectionsPerClient);
    EXPECT_EQ(limits.bodyMemory, defaults.bodyMemory);
    EXPECT_EQ(limits.bodySpool, defaults.bodySpool);
  }
}

TEST(HTTPLimits, SubMillisecondDurationIsNotZero) {
  config::LimitsConfig cfg;
  // Cut down to whole milliseconds, 10us would be 0 and look like a value that is not set. It has
  // to come out as 1ms.
  cfg.IdleTimeout = 10us;
  EXPECT_EQ(HTTPLimits(cfg).idleTimeout, 1ms);
}

}  // namespace
}  // namespace web
