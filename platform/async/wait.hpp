#pragma once

#include <chrono>
#include <memory>
#include <optional>

/// Waiting without holding a thread: for a socket to become ready (client libraries with a
/// non-blocking interface say which event they wait for; the caller waits, then hands the event
/// back), and for another thread's signal. On a connection coroutine only that coroutine is
/// suspended, and the I/O thread serves other connections meanwhile.
namespace platform::async {

enum class FdEvent { Read, Write };

enum class FdWait {
  Ready,     // the event occurred (or the socket reports an error: the next call reads it)
  TimedOut,  // `timeout` passed first
};

/// Waits until `fd` is ready for `event`, or `timeout` (none: no limit) passes. On a connection
/// coroutine only that coroutine is suspended and the I/O thread serves others meanwhile;
/// anywhere else the calling thread waits in poll(2). The descriptor stays owned by the caller.
FdWait waitFd(int fd, FdEvent event, std::optional<std::chrono::milliseconds> timeout);

/// A one-shot signal for the connection coroutine that made it: it `wait`s, any thread may
/// `wake` it, once. A wake that comes before the wait ends that wait at once.
class Wakeup {
 public:
  /// Only on a connection coroutine (see `onConnectionCoroutine`).
  static std::shared_ptr<Wakeup> create();
  virtual ~Wakeup() = default;
  /// True when woken, false when `deadline` passed first.
  virtual bool wait(std::chrono::steady_clock::time_point deadline) = 0;
  virtual void wake() = 0;
};

}  // namespace platform::async
