/*
 * Shares out a fixed number of bytes, first come first served. A waiter sits on its caller's stack
 * and is listed by pointer until it is granted or times out, both under the mutex. `used_` never
 * exceeds the capacity, so the free-room subtraction cannot wrap.
 */
#include "platform/http/byte_budget.hpp"

#include <algorithm>

#include "platform/async/wait.hpp"

namespace platform::http {

bool ByteBudget::tryTake(std::size_t n) {
  std::lock_guard lock(mu_);
  if (!waiters_.empty() || n > capacity_ - used_) return false;
  used_ += n;
  return true;
}

bool ByteBudget::take(std::size_t n, std::chrono::steady_clock::time_point deadline) {
  if (n > capacity_) return false;
  if (tryTake(n)) return true;
  Waiter waiter{n, async::Wakeup::create(), false};
  if (!waiter.wakeup) return false;
  std::unique_lock lock(mu_);
  // Bytes may have come back since tryTake released the lock; without this second look the caller
  // could wait although its share is free.
  if (waiters_.empty() && n <= capacity_ - used_) {
    used_ += n;
    return true;
  }
  waiters_.push_back(&waiter);
  lock.unlock();
  waiter.wakeup->wait(deadline);
  lock.lock();
  // A grant that arrives together with the deadline still counts.
  if (waiter.granted) return true;
  // The deadline passed; off the list, nothing can be granted to it any more. Those behind it
  // may fit now.
  std::erase(waiters_, &waiter);
  grantWaiters();
  return false;
}

bool ByteBudget::give(std::size_t n) {
  std::lock_guard lock(mu_);
  used_ -= std::min(n, used_);
  grantWaiters();
  return used_ == 0;
}

std::size_t ByteBudget::inUse() const {
  std::lock_guard lock(mu_);
  return used_;
}

void ByteBudget::grantWaiters() {
  while (!waiters_.empty() && waiters_.front()->bytes <= capacity_ - used_) {
    Waiter* w = waiters_.front();
    waiters_.pop_front();
    used_ += w->bytes;
    w->granted = true;
    w->wakeup->wake();
  }
}

}  // namespace platform::http
