#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/async/wait.hpp"
#include "platform/core/error.hpp"

namespace platform::async {

/// One task shared by the callers that want it at the same time: a caller that comes while a
/// run is under way waits for that run and gets its result instead of starting another; a caller
/// that comes when none is under way starts the next one. On a connection coroutine a waiting
/// caller holds no thread.
class SharedRun final {
 public:
  /// A waiting caller gives up after `waitLimit` with an error.
  explicit SharedRun(std::chrono::milliseconds waitLimit) : waitLimit_(waitLimit) {}
  SharedRun(const SharedRun&) = delete;
  SharedRun& operator=(const SharedRun&) = delete;

  /// The result of the run under way when the call came, or of one the call starts, which runs
  /// `task`; every caller must pass the same task.
  Status run(const std::function<Status()>& task);

  /// How many runs have started so far.
  [[nodiscard]] std::uint64_t runs() const;
  /// How many callers wait for the run under way now.
  [[nodiscard]] std::size_t waiting() const;

 private:
  // One run and the callers waiting for it.
  struct Flight {
    std::mutex mu;               // guards result and wakeups
    std::condition_variable cv;  // for waiting callers off the coroutines
    std::optional<Status> result;
    std::vector<std::shared_ptr<Wakeup>> wakeups;
  };

  Status lead(const std::shared_ptr<Flight>& flight, const std::function<Status()>& task);
  Status follow(const std::shared_ptr<Flight>& flight);

  std::chrono::milliseconds waitLimit_;
  mutable std::mutex mu_;  // guards current_, runs_ and waiting_
  std::shared_ptr<Flight> current_;
  std::uint64_t runs_ = 0;
  std::size_t waiting_ = 0;
};

}  // namespace platform::async
