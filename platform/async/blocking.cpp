#include "platform/async/blocking.hpp"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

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
/// The scheduling niceness of the threads doing CPU-bound work (0 is that of everything else):
/// with that weight the I/O threads keep most of a core they compete for.
constexpr int kCpuBoundNiceness = 10;

/// Threads started on demand, up to a bound, that end again when idle.
class BlockingPool final {
 public:
  BlockingPool(size_t maxThreads, int niceness) : maxThreads_(maxThreads), niceness_(niceness) {}

  void submit(std::function<void()> task) {
    std::unique_lock lock(mu_);
    queue_.push_back(std::move(task));
    if (idle_ >= queue_.size()) {
      cv_.notify_one();
      return;
    }
    if (threads_ < maxThreads_) {
      ++threads_;
      std::thread([this] { work(); }).detach();
    }
  }

 private:
  void work() {
    // Linux gives each thread its own niceness; a failure leaves the default, which is harmless.
    if (niceness_ != 0) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), niceness_);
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

  const size_t maxThreads_;
  const int niceness_;
  std::mutex mu_;  // guards queue_, idle_ and threads_
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  size_t idle_ = 0;
  size_t threads_ = 0;
};

// Never destroyed: detached workers may still be waiting on them while the process exits.
BlockingPool& pool() {
  static auto* instance = new BlockingPool(kMaxBlockingThreads, 0);
  return *instance;
}

BlockingPool& cpuPool() {
  static auto* instance = new BlockingPool(usableCpus(), kCpuBoundNiceness);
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

namespace {

void runOn(BlockingPool& target, std::function<void()> task) {
  boost::asio::yield_context* yield = detail::currentYield();
  if (yield == nullptr) {
    task();
    return;
  }
  std::exception_ptr failure;
  boost::asio::async_initiate<boost::asio::yield_context, void()>(
      [&](auto handler) {
        auto resume = std::make_shared<decltype(handler)>(std::move(handler));
        target.submit([&task, &failure, resume] {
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

}  // namespace

size_t usableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<size_t>(n);
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

void runBlocking(std::function<void()> task) {
  runOn(pool(), std::move(task));
}

void runCpuBound(std::function<void()> task) {
  runOn(cpuPool(), std::move(task));
}

}  // namespace platform::async
