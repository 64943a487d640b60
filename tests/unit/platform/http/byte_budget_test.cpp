#include "platform/http/byte_budget.hpp"

#include <gtest/gtest.h>

#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <string>
#include <vector>

#include "platform/async/detail/coroutine.hpp"

namespace platform::http {
namespace {

TEST(ByteBudget, GrantsSharesWhileTheyFit) {
  ByteBudget budget(100);
  EXPECT_TRUE(budget.tryTake(60));
  EXPECT_TRUE(budget.tryTake(40));
  EXPECT_FALSE(budget.tryTake(1));
  EXPECT_EQ(budget.inUse(), 100U);
  EXPECT_FALSE(budget.give(40));
  EXPECT_TRUE(budget.tryTake(30));
  EXPECT_FALSE(budget.give(30));
  EXPECT_TRUE(budget.give(60));
  EXPECT_EQ(budget.inUse(), 0U);
}

TEST(ByteBudget, NeverGrantsMoreThanTheWhole) {
  ByteBudget budget(100);
  EXPECT_FALSE(budget.tryTake(101));
  const auto soon = std::chrono::steady_clock::now();
  // Off a connection coroutine nothing waits: a share that does not fit is refused at once.
  EXPECT_FALSE(budget.take(101, soon + std::chrono::hours(1)));
  EXPECT_TRUE(budget.tryTake(100));
  EXPECT_FALSE(budget.take(1, soon + std::chrono::hours(1)));
  EXPECT_EQ(budget.inUse(), 100U);
}

TEST(ByteBudget, GivingBackMoreThanTakenStopsAtZero) {
  ByteBudget budget(10);
  ASSERT_TRUE(budget.tryTake(5));
  EXPECT_TRUE(budget.give(8));
  EXPECT_EQ(budget.inUse(), 0U);
}

// Connection coroutines that wait for room: shares handed back go to them in the order they
// came, a later small share does not overtake an earlier large one, and a wait ends at its
// deadline.
TEST(ByteBudgetOnCoroutines, WaitersAreServedInTurnUntilTheirDeadline) {
  namespace asio = boost::asio;
  using namespace std::chrono_literals;
  asio::io_context io;
  ByteBudget budget(100);
  ASSERT_TRUE(budget.tryTake(80));
  std::vector<std::string> events;
  const auto waiter = [&](const std::string& name, size_t bytes,
                          std::chrono::milliseconds patience) {
    asio::spawn(
        io,
        [&, name, bytes, patience](asio::yield_context yield) {
          async::detail::setCurrentYield(&yield);
          const bool got = budget.take(bytes, std::chrono::steady_clock::now() + patience);
          async::detail::setCurrentYield(nullptr);
          events.push_back(name + (got ? " got" : " gave up"));
        },
        asio::detached);
  };
  waiter("large", 60, 10s);
  waiter("small", 10, 10s);   // would fit at once, but waits behind "large"
  waiter("hasty", 30, 50ms);  // never fits in time
  asio::steady_timer later(io, 1s);
  later.async_wait([&](const boost::system::error_code&) {
    events.emplace_back("80 given back");
    budget.give(80);
  });
  io.run();
  EXPECT_EQ(events,
            (std::vector<std::string>{"hasty gave up", "80 given back", "large got", "small got"}));
  EXPECT_EQ(budget.inUse(), 70U);
}

}  // namespace
}  // namespace platform::http
