/*
 * Computes a capped, jittered pause between runs of conflicting work, and waits it out by
 * suspending the coroutine or sleeping the thread.
 */
#include "platform/mysql/retry.hpp"

#include <algorithm>
#include <thread>

#include "platform/async/blocking.hpp"
#include "platform/async/wait.hpp"
#include "platform/core/jitter.hpp"

namespace platform::mysql {

std::chrono::microseconds retryDelay(const RetryPolicy& policy, int retry, std::uint64_t random) {
  using std::chrono::microseconds;
  // A negative cap becomes zero, because std::clamp needs its upper bound no lower than zero.
  const microseconds ceiling = std::max(policy.maxDelay, microseconds::zero());
  microseconds full = std::clamp(policy.firstDelay, microseconds::zero(), ceiling);
  for (int i = 1; i < retry && full < ceiling; ++i)
    full = std::min(full * 2, ceiling);
  const auto half = full.count() / 2;
  // Default policy, retry 3: full 20000, half 10000, result 10000 to 20000. The + 1 keeps the
  // divisor nonzero when full is 0.
  const auto span = static_cast<std::uint64_t>(full.count() - half) + 1;
  return microseconds(half + static_cast<microseconds::rep>(random % span));
}

std::uint64_t retryJitter() {
  return jitterRandom();
}

void pauseBeforeRetry(std::chrono::microseconds delay) {
  // A zero delay returns at once, without giving up the coroutine or thread.
  if (delay <= std::chrono::microseconds::zero()) return;
  if (async::onConnectionCoroutine()) {
    // Nobody wakes it: the wait ends at the deadline, and the I/O thread serves others meanwhile.
    async::Wakeup::create()->wait(std::chrono::steady_clock::now() + delay);
    return;
  }
  std::this_thread::sleep_for(delay);
}

}  // namespace platform::mysql
