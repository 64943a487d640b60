#pragma once

#include <atomic>

/// A signal that cuts blocking waits short from another thread.
namespace platform::async {

/// A descriptor that becomes readable, and stays so, once `fire` was called: code that waits
/// with poll(2) watches it next to its own socket (`platform::smtp::Settings::cancelFd`) and
/// stops at once when it fires. Safe for use by any number of threads.
class CancelSignal final {
 public:
  /// A signal that has not fired; its descriptor is -1 when the system refused one, and then
  /// only `fired` tells.
  CancelSignal();
  ~CancelSignal();
  CancelSignal(const CancelSignal&) = delete;
  CancelSignal& operator=(const CancelSignal&) = delete;

  /// Makes the descriptor readable for good; later calls change nothing.
  void fire();
  [[nodiscard]] bool fired() const;
  [[nodiscard]] int fd() const { return fd_; }

 private:
  const int fd_;
  std::atomic<bool> fired_{false};
};

}  // namespace platform::async
