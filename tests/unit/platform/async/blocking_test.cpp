#include "platform/async/blocking.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace platform::async {
namespace {

// Off a connection coroutine (here) every runner runs its task in place; an exception the task
// throws reaches the caller unchanged, and the runner takes the next task as before. The same on a
// coroutine is shown end to end against tests/e2e/support/sleepy_server.cpp.
TEST(BlockingRunners, RethrowTheTasksExceptionToTheCaller) {
  struct Case {
    const char* name;
    std::function<void(const std::function<void()>&)> run;
  };
  static BlockingPool bounded(1, 0);
  const Case cases[] = {
      {"runBlocking", [](const std::function<void()>& task) { runBlocking(task); }},
      {"blocking",
       [](const std::function<void()>& task) {
         (void)blocking([&] {
           task();
           return 1;
         });
       }},
      {"BlockingPool::run", [](const std::function<void()>& task) { (void)bounded.run(task); }},
      {"runCpuBound", [](const std::function<void()>& task) { runCpuBound(task); }},
      {"cpuBound",
       [](const std::function<void()>& task) {
         (void)cpuBound([&] {
           task();
           return 1;
         });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.run([] { throw std::out_of_range("from the task"); });
      ADD_FAILURE() << "no exception reached the caller";
    } catch (const std::out_of_range& e) {
      EXPECT_EQ(std::string(e.what()), "from the task");
    }
    bool ran = false;
    c.run([&ran] { ran = true; });
    EXPECT_TRUE(ran);
  }
}

}  // namespace
}  // namespace platform::async
