/*
 * Exercises waitFd on a connected Unix socket pair: the fixture opens a fresh pair for each test,
 * which waits on fds[0] and changes its state from either end. A last test, without the fixture,
 * checks that Wakeup::create gives null on a plain test thread.
 */
#include "platform/async/wait.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>

namespace platform::async {
namespace {

using std::chrono::milliseconds;

class SocketPair : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds.data()), 0); }
  void TearDown() override {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  // If socketpair fails, TearDown still runs, and close(-1) then just returns an error.
  std::array<int, 2> fds{-1, -1};
};

// Off the connection coroutines the wait is a poll(2) of the calling thread.
TEST_F(SocketPair, ReadWaitTimesOutUntilDataArrives) {
  EXPECT_EQ(waitFd(fds[0], FdEvent::Read, milliseconds(20)), FdWait::TimedOut);
  ASSERT_EQ(::write(fds[1], "x", 1), 1);
  EXPECT_EQ(waitFd(fds[0], FdEvent::Read, milliseconds(1000)), FdWait::Ready);
  // The byte was not read, so the socket is still readable; a wait without a timeout on an empty
  // socket would hang the test.
  EXPECT_EQ(waitFd(fds[0], FdEvent::Read, std::nullopt), FdWait::Ready);
}

TEST_F(SocketPair, WriteWaitIsReadyWhileThereIsRoom) {
  EXPECT_EQ(waitFd(fds[0], FdEvent::Write, milliseconds(1000)), FdWait::Ready);
}

TEST_F(SocketPair, ClosedPeerCountsAsReady) {
  ::close(fds[1]);
  fds[1] = ::dup(fds[0]);  // keeps TearDown's two closes valid
  ::shutdown(fds[0], SHUT_RD);
  // No byte is pending here; end of file alone makes a read return at once.
  EXPECT_EQ(waitFd(fds[0], FdEvent::Read, milliseconds(1000)), FdWait::Ready);
}

TEST(Wakeup, NeedsAConnectionCoroutine) {
  EXPECT_EQ(Wakeup::create(), nullptr);
}

}  // namespace
}  // namespace platform::async
