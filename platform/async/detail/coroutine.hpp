#pragma once

// Private to platform/: the link between the connection coroutines of the HTTP server and
// `runBlocking`. Includes Asio, so only the two .cpp files that need it include this header.

#include <boost/asio/spawn.hpp>

namespace platform::async::detail {

/// The yield context of the connection coroutine running on this thread, or null. The server sets
/// it while a handler runs; `runBlocking` restores it after each resumption, because other
/// coroutines on the same thread set their own in between.
void setCurrentYield(boost::asio::yield_context* yield);
boost::asio::yield_context* currentYield();

}  // namespace platform::async::detail
