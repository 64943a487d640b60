#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/core/error.hpp"

/// Running blocking work from request handlers. Handlers are plain synchronous code on the
/// connection's coroutine; work that would hold its I/O thread runs on a pool of threads while
/// only the calling coroutine is suspended, so the I/O thread keeps serving other connections.
/// Each dependency that may stall has a `BlockingPool` of its own (opening database
/// connections, OpenAI, other outbound HTTP); bcrypt goes through `runCpuBound`; the rest (the
/// git read of the version, static-file reads, a test's sleep) through `runBlocking`.
/// Statements do not come here: they wait for their socket on the coroutine itself
/// (`waitFd`, platform/async/wait.hpp).
namespace platform::async {

/// What a bounded pool reports when its threads are all busy and its queue is full.
inline const Error ErrPoolBusy = Error::make("too much work of this kind at once");

/// Threads for one kind of blocking work (one dependency), started on demand up to `maxThreads`
/// and ending after 30 s without work; beyond them at most `maxQueued` tasks wait, and more are
/// refused. A dependency that stalls with a pool of its own holds only that pool's threads: the
/// work of the other dependencies still finds theirs. Safe for use by any number of threads;
/// its threads keep what they share with it alive, so the pool may go before they end.
class BlockingPool final {
 public:
  static constexpr size_t kUnbounded = std::numeric_limits<size_t>::max();

  explicit BlockingPool(size_t maxThreads, size_t maxQueued = kUnbounded, int niceness = 0);
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  /// Runs `task` to its end and returns afterwards, like `runBlocking`, on this pool's threads;
  /// off a connection coroutine in place. `ErrPoolBusy`, without running it, when the pool is
  /// full. An exception thrown by the task is rethrown to the caller.
  Status run(std::function<void()> task);

  /// Threads started and not ended, for tests and diagnostics.
  [[nodiscard]] size_t threads() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

/// Runs `task` to its end and returns afterwards. On a connection coroutine the task runs on the
/// general pool (up to 1024 threads, unbounded queue, so it never refuses); anywhere else
/// (start-up, tests, a pool's own threads) it runs in place. An exception thrown by the task is
/// rethrown to the caller.
void runBlocking(std::function<void()> task);

/// `runBlocking` for work that keeps a core busy rather than waiting (password hashing): it runs
/// on a pool of one thread per usable CPU at a lower scheduling priority, so that however many
/// such tasks are queued, request handling and the database round trips keep their share of the
/// cores, and the tasks still use every cycle left over.
void runCpuBound(std::function<void()> task);

/// The CPUs this process may run on (its affinity mask), at least 1: the number of I/O threads
/// and of CPU-bound workers.
size_t usableCpus();

/// True while running on a connection coroutine.
bool onConnectionCoroutine();

/// `runBlocking` for a callable with a result.
template <class F>
auto blocking(F&& fn) -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  if constexpr (std::is_void_v<R>) {
    runBlocking([&fn] { fn(); });
  } else {
    std::optional<R> result;
    runBlocking([&fn, &result] { result.emplace(fn()); });
    return std::move(*result);
  }
}

/// `runCpuBound` for a callable with a result.
template <class F>
auto cpuBound(F&& fn) -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  std::optional<R> result;
  runCpuBound([&fn, &result] { result.emplace(fn()); });
  return std::move(*result);
}

}  // namespace platform::async
