#pragma once

// Private to platform/http: writing a Response to a connection's socket. Includes Asio, so only
// the server includes this header.

#include <sys/uio.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/spawn.hpp>
#include <chrono>
#include <span>
#include <string>

#include "platform/http/deadline.hpp"
#include "platform/http/message.hpp"

namespace platform::http {

/// How one response goes out.
struct WriteOptions {
  bool head = false;       ///< the request was HEAD: the header block only
  bool keepAlive = false;  ///< the connection stays open after this response
  int version = 11;        ///< the request's protocol version, 10 or 11
  /// Longest wait for the client to take more of the response; `deadline` is set to it before
  /// each wait and after each part the client took.
  std::chrono::milliseconds sendTimeout{60'000};
  /// When set and true, a write gives up instead of waiting for room (the server is stopping).
  const std::atomic<bool>* stopping = nullptr;
};

/// Sends `res` on `socket` (in non-blocking mode); `headBuffer` is the connection's scratch
/// space for the status line and header block. False when the client went away or did not
/// take the response in time. A file response that cannot be opened goes out as a bare 500.
bool writeResponse(boost::asio::ip::tcp::socket& socket, Response& res, const WriteOptions& options,
                   std::string& headBuffer, Deadline& deadline, boost::asio::yield_context& yield);

/// Sends `parts` whole, as they are (a streamed response's head and chunks), suspending the
/// coroutine while the socket is full; false as for `writeResponse`.
bool writeParts(boost::asio::ip::tcp::socket& socket, std::span<iovec> parts,
                const WriteOptions& options, Deadline& deadline, boost::asio::yield_context& yield);

}  // namespace platform::http
