#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

namespace platform::async {
class Wakeup;
}

namespace platform::http {

/// A number of bytes shared by all connections (memory or temporary-file room for request
/// bodies): takers get a share or are refused, and shares handed back go to the longest
/// waiter first. Any thread may use it.
class ByteBudget final {
 public:
  explicit ByteBudget(std::size_t capacity) : capacity_(capacity) {}
  ByteBudget(const ByteBudget&) = delete;
  ByteBudget& operator=(const ByteBudget&) = delete;

  /// Takes `n` bytes when they are free now and nobody waits before; false otherwise. A share
  /// larger than the whole capacity is never granted.
  bool tryTake(std::size_t n);
  /// Takes `n` bytes, waiting for them until `deadline` on a connection coroutine (elsewhere it
  /// only tries); false when they did not come in time.
  bool take(std::size_t n, std::chrono::steady_clock::time_point deadline);
  /// Hands `n` bytes back; true when none is taken any more.
  bool give(std::size_t n);

  [[nodiscard]] std::size_t inUse() const;
  [[nodiscard]] std::size_t capacity() const { return capacity_; }

 private:
  struct Waiter {
    std::size_t bytes = 0;
    std::shared_ptr<async::Wakeup> wakeup;
    bool granted = false;
  };
  /// Grants the waiters at the front while their shares fit. Called with `mu_` held.
  void grantWaiters();

  const std::size_t capacity_;
  mutable std::mutex mu_;  // guards used_, waiters_ and the waiters' `granted`
  std::size_t used_ = 0;
  std::deque<Waiter*> waiters_;
};

}  // namespace platform::http
