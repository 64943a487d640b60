#pragma once

#include <chrono>
#include <cstdint>
#include <utility>

#include "platform/core/error.hpp"
#include "platform/mysql/pool.hpp"

/// Running a statement or a transaction again when the server refused it with a write conflict
/// (`ErrConflict`). Never applied by the pool itself: a caller asks for it where running the work
/// twice can do no harm, that is, for one statement that decides from what it reads (a
/// conditional UPDATE, an upsert of a counter that a refused run did not change), and for a
/// whole `Pool::transact` body, which the server rolled back in full.
namespace platform::mysql {

/// How often and how far apart a conflicting piece of work is run.
struct RetryPolicy {
  /// Runs in all, the first included; 1 or less: no retry.
  int attempts = 4;
  /// The pause before the first retry; each later pause doubles it, up to `maxDelay`.
  std::chrono::microseconds firstDelay{5'000};
  std::chrono::microseconds maxDelay{80'000};
};

/// The pause before retry `retry` (1 for the first): a point in [d/2, d] picked by `random`,
/// where d is `firstDelay` doubled `retry - 1` times and at most `maxDelay`. The jitter keeps two
/// losers of the same conflict from meeting again at the same moment.
std::chrono::microseconds retryDelay(const RetryPolicy& policy, int retry, std::uint64_t random);

/// A random word for `retryDelay`, from a generator of the calling thread.
std::uint64_t retryJitter();

/// Waits `delay`: on a connection coroutine only that coroutine is suspended, anywhere else the
/// calling thread sleeps.
void pauseBeforeRetry(std::chrono::microseconds delay);

/// True when `err` is, or wraps, a write conflict.
inline bool isConflict(const Error& err) {
  return err.is(ErrConflict);
}

/// Runs `work` (returning a `Result` or a `Status`) until it succeeds, fails with anything but a
/// write conflict, or has run `policy.attempts` times; returns its last outcome.
template <class Work>
auto retryOnConflict(Work&& work, const RetryPolicy& policy = {}) -> decltype(work()) {
  for (int attempt = 1;; ++attempt) {
    auto outcome = work();
    if (outcome || attempt >= policy.attempts || !isConflict(outcome.error())) return outcome;
    pauseBeforeRetry(retryDelay(policy, attempt, retryJitter()));
  }
}

}  // namespace platform::mysql
