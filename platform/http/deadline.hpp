#pragma once

#include <chrono>

namespace platform::http {

/// The time limit of what a connection waits for now (the next request, more of a body, the
/// client taking more of a response). The server's sweep marks it `expired` once `at` has
/// passed and cancels the connection's pending socket operation; the connection, seeing
/// `expired`, ends. Touched only on the connection's own I/O thread.
struct Deadline {
  using Clock = std::chrono::steady_clock;

  Clock::time_point at = Clock::time_point::max();
  bool expired = false;

  /// The wait now in progress may last `limit` from now.
  void startWait(std::chrono::milliseconds limit) { at = Clock::now() + limit; }
  /// Nothing is waited for (a handler runs).
  void clear() { at = Clock::time_point::max(); }
};

}  // namespace platform::http
