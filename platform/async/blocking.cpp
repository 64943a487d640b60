#include "platform/async/blocking.hpp"

#include <boost/asio/post.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/async/detail/coroutine.hpp"

namespace platform::async {
namespace {

/// Upper bound on threads running blocking work at once; beyond it work waits in the queue.
constexpr size_t kMaxBlockingThreads = 1024;
/// A worker with nothing to do for this long ends, so a burst leaves no threads behind.
constexpr std::chrono::seconds kIdleWorkerLifetime{30};

/// Threads started on demand, up to the bound, that end again when idle.
class BlockingPool final {
 public:
  void submit(std::function<void()> task) {
    std::unique_lock lock(mu_);
    queue_.push_back(std::move(task));
    if (idle_ >= queue_.size()) {
      cv_.notify_one();
      return;
    }
    if (threads_ < kMaxBlockingThreads) {
      ++threads_;
      std::thread([this] { work(); }).detach();
    }
  }

 private:
  void work() {
    std::unique_lock lock(mu_);
    for (;;) {
      while (queue_.empty()) {
        ++idle_;
        const bool woken =
            cv_.wait_for(lock, kIdleWorkerLifetime, [this] { return !queue_.empty(); });
        --idle_;
        if (!woken) {
          --threads_;
          return;
        }
      }
      auto task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }

  std::mutex mu_;  // guards queue_, idle_ and threads_
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  size_t idle_ = 0;
  size_t threads_ = 0;
};

BlockingPool& pool() {
  // Never destroyed: detached workers may still be waiting on it while the process exits.
  static auto* instance = new BlockingPool();
  return *instance;
}

thread_local boost::asio::yield_context* tCurrentYield = nullptr;

}  // namespace

namespace detail {

// Not inlined, so that no caller keeps a thread-local address across a coroutine switch.
__attribute__((noinline)) void setCurrentYield(boost::asio::yield_context* yield) {
  tCurrentYield = yield;
}

__attribute__((noinline)) boost::asio::yield_context* currentYield() {
  return tCurrentYield;
}

}  // namespace detail

bool onConnectionCoroutine() {
  return detail::currentYield() != nullptr;
}

void runBlocking(std::function<void()> task) {
  boost::asio::yield_context* yield = detail::currentYield();
  if (yield == nullptr) {
    task();
    return;
  }
  std::exception_ptr failure;
  boost::asio::async_initiate<boost::asio::yield_context, void()>(
      [&](auto handler) {
        auto resume = std::make_shared<decltype(handler)>(std::move(handler));
        pool().submit([&task, &failure, resume] {
          try {
            task();
          } catch (...) {
            failure = std::current_exception();
          }
          auto executor = boost::asio::get_associated_executor(*resume);
          boost::asio::post(executor, [resume] { std::move (*resume)(); });
        });
      },
      *yield);
  detail::setCurrentYield(yield);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace platform::async
