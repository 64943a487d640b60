#include "platform/core/jitter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <set>
#include <thread>
#include <vector>

namespace platform {
namespace {

TEST(Splitmix64Test, FollowsTheReferenceSequence) {
  // The first outputs of the reference implementation from a state of zero.
  constexpr std::array<std::uint64_t, 3> kExpected{0xe220a8397b1dcdafULL, 0x6e789e6aa1b965f4ULL,
                                                   0x06c45d188009454fULL};
  std::uint64_t state = 0;
  for (const std::uint64_t want : kExpected) {
    EXPECT_EQ(splitmix64(state), want);
  }
}

TEST(JitterRandomTest, EveryThreadHasASequenceOfItsOwn) {
  // Threads seeded alike would make processes and threads that compete for the same rows try
  // them in the same order, which the shuffle is there to avoid.
  constexpr int kThreads = 8;
  std::vector<std::uint64_t> first(kThreads);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&first, i] { first[i] = jitterRandom(); });
  }
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(std::set<std::uint64_t>(first.begin(), first.end()).size(), first.size());
  EXPECT_NE(jitterRandom(), jitterRandom());
}

TEST(JitterRandomTest, ShufflesAsAnyGenerator) {
  std::vector<int> order(64);
  std::iota(order.begin(), order.end(), 0);
  std::vector<int> shuffled = order;
  std::shuffle(shuffled.begin(), shuffled.end(), JitterBits{});
  EXPECT_NE(shuffled, order);
  std::sort(shuffled.begin(), shuffled.end());
  EXPECT_EQ(shuffled, order);
}

}  // namespace
}  // namespace platform
