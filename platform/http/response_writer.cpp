/*
 * Sends a finished response over a non-blocking socket from inside the connection's coroutine. A
 * file response is streamed through Beast's serializer; other responses get a hand-built head and
 * go out as gathered writes, with sendfile(2) carrying the shared part when a descriptor for it
 * exists. Each path tries to write, suspends while the socket is full and starts the shared
 * `Deadline` again before waiting. The server's sweeper ends an overdue wait by setting `expired`
 * and cancelling the socket, so both the wait's error and that flag are checked. After a false
 * result, part of the response may already be sent.
 */
#include "platform/http/response_writer.hpp"

#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <array>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <ctime>
#include <span>

#include "platform/http/static_files.hpp"
#include "platform/http/wire.hpp"

namespace platform::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

template <class Body>
void copyHeaders(const Response& from, bhttp::response<Body>& to) {
  for (const auto& h : from.headers)
    to.insert(h.name, h.value);
  // Set after the loop, so it replaces a Date copied from the response, whereas `insert` above
  // keeps repeated fields such as several Set-Cookie lines.
  to.set(bhttp::field::date, formatHttpDate(std::time(nullptr)));
}

/// Waits until `socket` can take more bytes; false when the wait failed (closed, cancelled).
bool waitWritable(tcp::socket& socket, asio::yield_context& yield) {
  boost::system::error_code ec;
  socket.async_wait(tcp::socket::wait_write, yield[ec]);
  return !ec;
}

/// Writes `parts` whole with `flags` (MSG_MORE: more follows, so the kernel may hold a partial
/// segment), suspending the coroutine whenever the socket is full.
bool sendAll(tcp::socket& socket, std::span<iovec> parts, int flags, const WriteOptions& options,
             Deadline& deadline, asio::yield_context& yield) {
  size_t first = 0;
  while (first < parts.size()) {
    // Empty parts are passed over, so a list with nothing left to send ends in success without a
    // system call.
    if (parts[first].iov_len == 0) {
      ++first;
      continue;
    }
    msghdr msg{};
    msg.msg_iov = &parts[first];
    msg.msg_iovlen = parts.size() - first;
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE, which
    // by default ends the process.
    const ssize_t n = ::sendmsg(socket.native_handle(), &msg, flags | MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // Looked at only once the socket is full: during a stop, bytes the kernel accepts at once
        // still go out.
        if (options.stopping != nullptr && options.stopping->load()) return false;
        deadline.startWait(options.sendTimeout);
        if (waitWritable(socket, yield) && !deadline.expired) continue;
      }
      return false;
    }
    auto left = static_cast<size_t>(n);
    // Steps past the parts sent whole, then trims the one cut short. With parts of 100, 50 and 30
    // bytes and n = 120, `first` becomes 1 and `left` 20, so the second part resumes at byte 20
    // with 30 to go. The caller's array is changed by this.
    for (; first < parts.size() && left >= parts[first].iov_len; ++first)
      left -= parts[first].iov_len;
    if (first < parts.size()) {
      parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + left;
      parts[first].iov_len -= left;
    }
  }
  return true;
}

iovec iov(std::string_view s) {
  return iovec{const_cast<char*>(s.data()), s.size()};
}

/// The header and the owned head of the body, then the shared part straight from its file with
/// sendfile(2), then the tail.
bool sendWithFile(tcp::socket& socket, const std::string& wireHead, const Response& res,
                  const WriteOptions& options, Deadline& deadline, asio::yield_context& yield) {
  std::array<iovec, 2> head{iov(wireHead), iov(res.body)};
  if (!sendAll(socket, head, MSG_MORE, options, deadline, yield)) return false;
  off_t offset = 0;
  const auto size = static_cast<off_t>(res.sharedBody->size());
  while (offset < size) {
    // sendfile advances `offset` itself and, given that pointer, leaves the descriptor's own file
    // position alone.
    const ssize_t n = ::sendfile(socket.native_handle(), res.sharedBodyFd, &offset,
                                 static_cast<size_t>(size - offset));
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      deadline.startWait(options.sendTimeout);
      if (waitWritable(socket, yield) && !deadline.expired) continue;
    }
    return false;  // the file ended early, the peer went away or took too long
  }
  std::array<iovec, 1> tail{iov(res.bodyTail)};
  return sendAll(socket, tail, 0, options, deadline, yield);
}

/// A file streamed from disk, one write at a time so that each part the client takes renews
/// the deadline.
template <class Body>
bool writeMessage(tcp::socket& socket, bhttp::response<Body>& msg, const WriteOptions& options,
                  Deadline& deadline, asio::yield_context& yield) {
  bhttp::response_serializer<Body> serializer(msg);
  boost::system::error_code ec;
  while (!serializer.is_done()) {
    deadline.startWait(options.sendTimeout);
    bhttp::async_write_some(socket, serializer, yield[ec]);
    if (ec || deadline.expired) return false;
  }
  return true;
}

}  // namespace

bool writeResponse(tcp::socket& socket, Response& res, const WriteOptions& options,
                   std::string& headBuffer, Deadline& deadline, asio::yield_context& yield) {
  const auto status = static_cast<bhttp::status>(res.status);
  const bool noBody = options.head || isBodylessStatus(res.status);
  const auto version = static_cast<unsigned>(options.version);

  // A shared body takes precedence over a file path.
  if (!res.filePath.empty() && !res.sharedBody) {
    bhttp::file_body::value_type file;
    boost::system::error_code ec;
    file.open(res.filePath.c_str(), beast::file_mode::scan, ec);
    // Falls through to the in-memory path below, which takes the new 500 from `res`, not from the
    // `status` computed earlier.
    if (ec) {
      res.filePath.clear();
      res.resetBody();
      res.status = 500;
    } else {
      if (noBody) {
        bhttp::response<bhttp::empty_body> msg{status, version};
        copyHeaders(res, msg);
        // Set by hand from the opened file, because the empty body type says nothing of the file's
        // size.
        msg.content_length(file.size());
        msg.keep_alive(options.keepAlive);
        return writeMessage(socket, msg, options, deadline, yield);
      }
      bhttp::response<bhttp::file_body> msg{status, version};
      copyHeaders(res, msg);
      msg.body() = std::move(file);
      // Has to follow the move of the file, whose size it turns into Content-Length, and
      // `copyHeaders`, whose copied value it replaces.
      msg.prepare_payload();
      msg.keep_alive(options.keepAlive);
      return writeMessage(socket, msg, options, deadline, yield);
    }
  }

  // Header, then the body's parts as they are held: one gathered write, no copy of a shared
  // text.
  const std::string_view shared = res.sharedBody ? std::string_view(*res.sharedBody) : "";
  // `bodyTail` counts only beside a shared body: 200 owned, 5000 shared and 30 tail bytes give a
  // length of 5230.
  const std::string_view tail = res.sharedBody ? std::string_view(res.bodyTail) : "";
  const size_t length = res.body.size() + shared.size() + tail.size();
  headBuffer.clear();
  // The flag depends on the status alone, so a HEAD request gets the same head as a GET, including
  // the length of the body left out below.
  appendHead(headBuffer, res, length, !isBodylessStatus(res.status), options.keepAlive,
             options.version);
  if (noBody) {
    std::array<iovec, 1> parts{iov(headBuffer)};
    return sendAll(socket, parts, 0, options, deadline, yield);
  }
  // `sendWithFile` takes the size from `sharedBody`, so a descriptor must come with one.
  if (res.sharedBodyFd >= 0) return sendWithFile(socket, headBuffer, res, options, deadline, yield);
  std::array<iovec, 4> parts{iov(headBuffer), iov(res.body), iov(shared), iov(tail)};
  return sendAll(socket, parts, 0, options, deadline, yield);
}

// The entries of `parts` are advanced as bytes leave, so the caller has to fill them again before
// another write.
bool writeParts(tcp::socket& socket, std::span<iovec> parts, const WriteOptions& options,
                Deadline& deadline, asio::yield_context& yield) {
  return sendAll(socket, parts, 0, options, deadline, yield);
}

}  // namespace platform::http
