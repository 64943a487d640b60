#include "platform/async/cancel.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace platform::async {

CancelSignal::CancelSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CancelSignal::~CancelSignal() {
  if (fd_ >= 0) ::close(fd_);
}

void CancelSignal::fire() {
  fired_.store(true);
  if (fd_ < 0) return;
  // The counter is never read, so the descriptor stays readable; a full counter (EAGAIN) is
  // readable already.
  const std::uint64_t one = 1;
  (void)!::write(fd_, &one, sizeof one);
}

bool CancelSignal::fired() const {
  return fired_.load();
}

}  // namespace platform::async
