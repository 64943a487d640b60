#pragma once

// Private to platform/: the link between the connection coroutines of the HTTP server and what
// suspends them (`BlockingPool::run` and `runBlocking`, `waitFd`, `Wakeup`). Includes Asio, so
// only the .cpp files that need it include this header (the server, blocking.cpp, wait.cpp).

#include <boost/asio/spawn.hpp>

namespace platform::async::detail {

/// The yield context of the connection coroutine running on this thread, or null. The server sets
/// it while a handler runs and while a body waits for memory; whatever suspends the coroutine
/// restores it after each resumption, because other coroutines on the same thread set their own
/// in between.
void setCurrentYield(boost::asio::yield_context* yield);
boost::asio::yield_context* currentYield();

}  // namespace platform::async::detail
