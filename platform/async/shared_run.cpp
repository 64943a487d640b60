#include "platform/async/shared_run.hpp"

#include <exception>

namespace platform::async {

Status SharedRun::run(const std::function<Status()>& task) {
  std::shared_ptr<Flight> flight;
  bool leading = false;
  {
    std::lock_guard lock(mu_);
    if (!current_) {
      current_ = std::make_shared<Flight>();
      ++runs_;
      leading = true;
    }
    flight = current_;
    if (!leading) ++waiting_;
  }
  if (leading) return lead(flight, task);
  Status result = follow(flight);
  std::lock_guard lock(mu_);
  --waiting_;
  return result;
}

std::uint64_t SharedRun::runs() const {
  std::lock_guard lock(mu_);
  return runs_;
}

std::size_t SharedRun::waiting() const {
  std::lock_guard lock(mu_);
  return waiting_;
}

Status SharedRun::lead(const std::shared_ptr<Flight>& flight, const std::function<Status()>& task) {
  // The waiters get a result also when the task throws; the exception goes on to this caller.
  std::exception_ptr thrown;
  Status result = Error::make("the shared task failed");
  try {
    result = task();
  } catch (...) {
    thrown = std::current_exception();
  }
  {
    // Callers from now on start a run of their own.
    std::lock_guard lock(mu_);
    current_.reset();
  }
  std::vector<std::shared_ptr<Wakeup>> wakeups;
  {
    std::lock_guard lock(flight->mu);
    flight->result = result;
    wakeups.swap(flight->wakeups);
  }
  flight->cv.notify_all();
  for (const auto& w : wakeups)
    w->wake();
  if (thrown) std::rethrow_exception(thrown);
  return result;
}

Status SharedRun::follow(const std::shared_ptr<Flight>& flight) {
  const auto deadline = std::chrono::steady_clock::now() + waitLimit_;
  const std::shared_ptr<Wakeup> wakeup = Wakeup::create();
  std::unique_lock lock(flight->mu);
  if (wakeup) {
    if (!flight->result) {
      flight->wakeups.push_back(wakeup);
      lock.unlock();
      wakeup->wait(deadline);
      lock.lock();
      // Not woken: the deadline passed, and the run must not wake this caller later.
      if (!flight->result) std::erase(flight->wakeups, wakeup);
    }
  } else {
    flight->cv.wait_until(lock, deadline, [&] { return flight->result.has_value(); });
  }
  if (flight->result) return *flight->result;
  return Error::make("gave up waiting for the run under way");
}

}  // namespace platform::async
