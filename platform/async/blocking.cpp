#include "platform/async/blocking.hpp"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <boost/asio/post.hpp>

#include <algorithm>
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

}  // namespace

/// The queue and threads of a `BlockingPool`; every worker holds it, so it lives as long as the
/// last of them.
struct BlockingPool::State {
  State(size_t maxThreads, size_t maxQueued, int niceness)
      : maxThreads(maxThreads), maxQueued(maxQueued), niceness(niceness) {}

  /// Queues `task`, waking an idle thread or starting one; false when the pool is full.
  static bool submit(const std::shared_ptr<State>& self, std::function<void()>& task) {
    State& s = *self;
    std::unique_lock lock(s.mu);
    // Every thread busy and the queue full: the pool takes no more.
    if (s.maxQueued != kUnbounded && s.running + s.queue.size() >= s.maxThreads + s.maxQueued) {
      return false;
    }
    s.queue.push_back(std::move(task));
    if (s.idle >= s.queue.size()) {
      s.cv.notify_one();
      return true;
    }
    if (s.threads < s.maxThreads) {
      ++s.threads;
      std::thread([self] { work(*self); }).detach();
    }
    return true;
  }

  static void work(State& s) {
    // Linux gives each thread its own niceness; a failure leaves the default, which is harmless.
    if (s.niceness != 0) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), s.niceness);
    std::unique_lock lock(s.mu);
    for (;;) {
      while (s.queue.empty()) {
        ++s.idle;
        const bool woken =
            s.cv.wait_for(lock, kIdleWorkerLifetime, [&s] { return !s.queue.empty(); });
        --s.idle;
        if (!woken) {
          --s.threads;
          return;
        }
      }
      auto task = std::move(s.queue.front());
      s.queue.pop_front();
      ++s.running;
      lock.unlock();
      task();
      lock.lock();
      --s.running;
    }
  }

  const size_t maxThreads;
  const size_t maxQueued;
  const int niceness;
  std::mutex mu;  // guards queue, idle, threads and running
  std::condition_variable cv;
  std::deque<std::function<void()>> queue;
  size_t idle = 0;
  size_t threads = 0;
  size_t running = 0;  // tasks taken from the queue and not yet ended
};

namespace {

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

BlockingPool::BlockingPool(size_t maxThreads, size_t maxQueued, int niceness)
    : state_(std::make_shared<State>(std::max<size_t>(maxThreads, 1), maxQueued, niceness)) {}

BlockingPool::~BlockingPool() = default;

size_t BlockingPool::threads() const {
  const std::lock_guard lock(state_->mu);
  return state_->threads;
}

Status BlockingPool::run(std::function<void()> task) {
  boost::asio::yield_context* yield = detail::currentYield();
  if (yield == nullptr) {
    task();
    return okStatus();
  }
  std::exception_ptr failure;
  bool refused = false;
  boost::asio::async_initiate<boost::asio::yield_context, void()>(
      [&](auto handler) {
        auto resume = std::make_shared<decltype(handler)>(std::move(handler));
        const auto resumeCaller = [resume] {
          auto executor = boost::asio::get_associated_executor(*resume);
          boost::asio::post(executor, [resume] { std::move (*resume)(); });
        };
        std::function<void()> job = [&task, &failure, resumeCaller] {
          try {
            task();
          } catch (...) {
            failure = std::current_exception();
          }
          resumeCaller();
        };
        if (!State::submit(state_, job)) {
          refused = true;
          resumeCaller();
        }
      },
      *yield);
  detail::setCurrentYield(yield);
  if (refused) return ErrPoolBusy;
  if (failure) std::rethrow_exception(failure);
  return okStatus();
}

namespace {

BlockingPool& pool() {
  // Never destroyed: statics of other files may still run blocking work while the process ends.
  static auto* instance = new BlockingPool(kMaxBlockingThreads);
  return *instance;
}

BlockingPool& cpuPool() {
  static auto* instance =
      new BlockingPool(usableCpus(), BlockingPool::kUnbounded, kCpuBoundNiceness);
  return *instance;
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
  // An unbounded queue never refuses.
  (void)pool().run(std::move(task));
}

void runCpuBound(std::function<void()> task) {
  (void)cpuPool().run(std::move(task));
}

}  // namespace platform::async
