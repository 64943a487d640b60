/*
 * Checks that callers arriving during a run wait for it and share its result, and that a later
 * caller starts a new run. Each test holds the task open with a promise, uses waitFor until the
 * other threads are where they should be, and only then opens the gate. Threads are thus ordered
 * by observed state and not by sleeping.
 */
#include "platform/async/shared_run.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace platform::async {
namespace {

using namespace std::chrono_literals;

// Waits for `condition` while the other threads get there; fails after a generous bound.
template <class F>
void waitFor(F condition) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!condition()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::yield();
  }
}

// A task that holds its run open until the test lets it finish.
struct GatedTask {
  std::atomic<int> started{0};
  std::atomic<int> running{0};
  std::atomic<int> mostAtOnce{0};
  std::promise<void> gate;
  // Shared, so that more than one run can wait on it; once the gate is open, a later run passes
  // straight through.
  std::shared_future<void> opened = gate.get_future().share();
  // Callers are checked against this very error, which shows that they got the run's result and
  // not one about waiting.
  Error outcome = Error::make("the run's own result");

  Status operator()() {
    ++started;
    mostAtOnce = std::max(mostAtOnce.load(), ++running);
    opened.wait();
    --running;
    return outcome;
  }
};

TEST(SharedRun, CallersDuringARunShareItsResultAndLaterOnesStartAnother) {
  GatedTask task;
  SharedRun shared(60s);
  const std::function<Status()> work = [&task] { return task(); };
  constexpr int kCallers = 8;
  std::vector<std::future<Status>> results;
  results.push_back(std::async(std::launch::async, [&] { return shared.run(work); }));
  waitFor([&] { return task.started.load() == 1; });
  for (int i = 1; i < kCallers; ++i) {
    results.push_back(std::async(std::launch::async, [&] { return shared.run(work); }));
  }
  // All seven followers must be waiting before the gate opens, since one arriving after the run
  // would start a second.
  waitFor([&] { return shared.waiting() == kCallers - 1; });
  task.gate.set_value();
  for (auto& r : results) {
    const Status st = r.get();
    ASSERT_FALSE(st.ok());
    EXPECT_TRUE(st.error().is(task.outcome));
  }
  EXPECT_EQ(task.started.load(), 1);
  EXPECT_EQ(task.mostAtOnce.load(), 1);
  EXPECT_EQ(shared.runs(), 1u);
  EXPECT_EQ(shared.waiting(), 0u);

  // The run is over: the next caller starts a fresh one.
  EXPECT_TRUE(shared.run(work).error().is(task.outcome));
  EXPECT_EQ(task.started.load(), 2);
  EXPECT_EQ(shared.runs(), 2u);
}

TEST(SharedRun, AThrowingTaskStillAnswersItsWaiters) {
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  std::atomic<bool> inside{false};
  SharedRun shared(60s);
  const std::function<Status()> work = [&]() -> Status {
    inside = true;
    opened.wait();
    throw std::runtime_error("boom");
  };
  auto leader = std::async(std::launch::async, [&] { return shared.run(work); });
  waitFor([&] { return inside.load(); });
  auto follower = std::async(std::launch::async, [&] { return shared.run(work); });
  waitFor([&] { return shared.waiting() == 1; });
  gate.set_value();
  // The exception reaches only the caller that ran the task; the waiting one gets a failed status.
  EXPECT_THROW((void)leader.get(), std::runtime_error);
  EXPECT_FALSE(follower.get().ok());
}

TEST(SharedRun, AWaiterGivesUpAtItsLimit) {
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  std::atomic<bool> inside{false};
  SharedRun shared(1ms);
  const std::function<Status()> work = [&] {
    inside = true;
    opened.wait();
    return okStatus();
  };
  auto leader = std::async(std::launch::async, [&] { return shared.run(work); });
  waitFor([&] { return inside.load(); });
  // The gate is still closed, so this call can return only through the 1 ms limit. The limit does
  // not touch the leader, which finishes normally below.
  const Status late = shared.run(work);
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().text(), "gave up waiting for the run under way");
  gate.set_value();
  EXPECT_TRUE(leader.get().ok());
}

}  // namespace
}  // namespace platform::async
