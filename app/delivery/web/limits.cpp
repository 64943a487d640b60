/*
 * Turns configured limits into the framework's Limits, starting from its defaults and overwriting
 * a field only when the configured value is above zero.
 */
#include "app/delivery/web/limits.hpp"

#include <chrono>
#include <cstdint>

namespace web {
namespace {

// For example, 1,500,000 ns becomes 2 ms and 1 ns becomes 1 ms, while zero or less leaves the
// field untouched.
void setDuration(std::chrono::milliseconds& field, std::chrono::nanoseconds value) {
  // Rounded up, so that a positive value below a millisecond is not taken for "none".
  if (value.count() > 0) field = std::chrono::ceil<std::chrono::milliseconds>(value);
}

// The unit scales the value after the test: 8 with kMiB stores 8,388,608 bytes.
void setCount(std::size_t& field, std::int64_t value, std::size_t unit = 1) {
  if (value > 0) field = static_cast<std::size_t>(value) * unit;
}

}  // namespace

platform::http::Limits HTTPLimits(const config::LimitsConfig& cfg) {
  constexpr std::size_t kMiB = std::size_t{1024} * 1024;
  platform::http::Limits limits;
  setDuration(limits.headerTimeout, cfg.HeaderTimeout);
  setDuration(limits.bodyTimeout, cfg.BodyTimeout);
  setDuration(limits.idleTimeout, cfg.IdleTimeout);
  setDuration(limits.sendTimeout, cfg.SendTimeout);
  setCount(limits.maxConnections, cfg.MaxConnections);
  setCount(limits.maxConnectionsPerClient, cfg.MaxConnectionsPerClient);
  setCount(limits.bodyMemory, cfg.BodyMemoryMiB, kMiB);
  setCount(limits.bodySpool, cfg.BodySpoolMiB, kMiB);
  return limits;
}

}  // namespace web
