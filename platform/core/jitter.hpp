#pragma once

#include <cstdint>
#include <limits>

/// Random numbers that only spread things out (the waits between retries, the order in which
/// competing processes try rows): fast, not for secrets (platform/crypto is for those).
namespace platform {

/// The next number of this thread's sequence. Each thread keeps 8 bytes of state, seeded from
/// std::random_device at its first call: a generator with kilobytes of state in `thread_local`
/// storage would be laid out, and zeroed, in every thread of the process, also in those that
/// never draw a number.
std::uint64_t jitterRandom();

/// `jitterRandom` as a uniform random bit generator, for std::shuffle and the distributions.
struct JitterBits {
  using result_type = std::uint64_t;
  static constexpr result_type min() { return 0; }
  static constexpr result_type max() { return std::numeric_limits<result_type>::max(); }
  result_type operator()() const { return jitterRandom(); }
};

/// One step of splitmix64 over `state`: advances it and returns the mixed next number (every
/// 64-bit value once per 2^64 steps).
constexpr std::uint64_t splitmix64(std::uint64_t& state) {
  state += 0x9e3779b97f4a7c15ULL;
  std::uint64_t z = state;
  z = (z ^ (z >> 30U)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27U)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31U);
}

}  // namespace platform
