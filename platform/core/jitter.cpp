#include "platform/core/jitter.hpp"

#include <random>

namespace platform {

std::uint64_t jitterRandom() {
  // Zero means "not seeded yet"; a seed of zero is moved off it, so every thread seeds once.
  thread_local std::uint64_t state = 0;
  if (state == 0) {
    std::random_device device;
    state = (static_cast<std::uint64_t>(device()) << 32U) | device();
    if (state == 0) state = 1;
  }
  return splitmix64(state);
}

}  // namespace platform
