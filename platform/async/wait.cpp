#include "platform/async/wait.hpp"

#include <poll.h>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <cerrno>
#include <memory>

#include "platform/async/detail/coroutine.hpp"

namespace platform::async {
namespace {

FdWait pollFd(int fd, FdEvent event, std::optional<std::chrono::milliseconds> timeout) {
  pollfd p{fd, static_cast<short>(event == FdEvent::Read ? POLLIN : POLLOUT), 0};
  const auto deadline = timeout ? std::chrono::steady_clock::now() + *timeout
                                : std::chrono::steady_clock::time_point{};
  for (;;) {
    int waitMs = -1;
    if (timeout) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      waitMs = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    const int n = ::poll(&p, 1, waitMs);
    if (n > 0) return FdWait::Ready;
    if (n == 0) return FdWait::TimedOut;
    // An error of poll itself (EINTR): try again; anything else is reported by the next call
    // on the socket.
    if (errno != EINTR) return FdWait::Ready;
  }
}

class TimerWakeup final : public Wakeup, public std::enable_shared_from_this<TimerWakeup> {
 public:
  TimerWakeup(boost::asio::yield_context* yield) : yield_(yield), timer_(yield->get_executor()) {}

  bool wait(std::chrono::steady_clock::time_point deadline) override {
    if (woken_.load()) return true;
    timer_.expires_at(deadline);
    boost::system::error_code ec;
    timer_.async_wait((*yield_)[ec]);
    detail::setCurrentYield(yield_);
    return woken_.load();
  }

  void wake() override {
    if (woken_.exchange(true)) return;
    // The timer belongs to the coroutine's I/O thread; it is cancelled there.
    boost::asio::post(timer_.get_executor(),
                      [self = shared_from_this()] { self->timer_.cancel(); });
  }

 private:
  boost::asio::yield_context* yield_;
  boost::asio::steady_timer timer_;
  std::atomic<bool> woken_{false};
};

}  // namespace

std::shared_ptr<Wakeup> Wakeup::create() {
  boost::asio::yield_context* yield = detail::currentYield();
  if (yield == nullptr) return nullptr;
  return std::make_shared<TimerWakeup>(yield);
}

FdWait waitFd(int fd, FdEvent event, std::optional<std::chrono::milliseconds> timeout) {
  boost::asio::yield_context* yield = detail::currentYield();
  if (yield == nullptr) return pollFd(fd, event, timeout);

  const auto executor = yield->get_executor();
  // Shared with the timer's handler, which may run after this function has returned (the timer
  // is cancelled then, but its handler is still called once).
  auto descriptor = std::make_shared<boost::asio::posix::stream_descriptor>(executor, fd);
  auto timedOut = std::make_shared<bool>(false);
  std::optional<boost::asio::steady_timer> timer;
  if (timeout) {
    timer.emplace(executor, *timeout);
    timer->async_wait([descriptor, timedOut](const boost::system::error_code& ec) {
      if (ec) return;
      *timedOut = true;
      boost::system::error_code ignored;
      descriptor->cancel(ignored);
    });
  }
  boost::system::error_code ec;
  descriptor->async_wait(event == FdEvent::Read ? boost::asio::posix::stream_descriptor::wait_read
                                                : boost::asio::posix::stream_descriptor::wait_write,
                         (*yield)[ec]);
  detail::setCurrentYield(yield);
  if (timer) timer->cancel();
  // Hands the descriptor back without closing it; this also stops its registration with the
  // I/O loop.
  descriptor->release();
  return *timedOut ? FdWait::TimedOut : FdWait::Ready;
}

}  // namespace platform::async
