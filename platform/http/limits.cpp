/*
 * Derives the connection cap and the interval between timeout checks from the configured limits.
 */
#include "platform/http/limits.hpp"

#include <algorithm>

namespace platform::http {

std::size_t effectiveConnectionCap(std::size_t wanted, std::size_t descriptorLimit) {
  const std::size_t reserved = std::max<std::size_t>(64, descriptorLimit / 4);
  // With 1024 descriptors 256 are reserved and 768 remain; with 50 the reserve of 64 exceeds them,
  // and the test avoids an unsigned wrap.
  const std::size_t room = descriptorLimit > reserved ? descriptorLimit - reserved : 1;
  return std::max<std::size_t>(1, std::min(wanted, room));
}

std::chrono::milliseconds sweepPeriod(const Limits& limits) {
  const auto shortest =
      std::min({limits.headerTimeout, limits.bodyTimeout, limits.idleTimeout, limits.sendTimeout});
  return std::clamp(shortest / 4, std::chrono::milliseconds(50), std::chrono::milliseconds(1000));
}

}  // namespace platform::http
