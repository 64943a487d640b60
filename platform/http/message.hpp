#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/http/headers.hpp"
#include "platform/http/stream.hpp"

namespace platform::http {

/// A parsed request as handlers see it; the framework fills it from the wire.
struct Request {
  std::string method;  ///< as received, e.g. "GET"
  std::string target;  ///< the raw request target
  std::string path;    ///< the raw path of the target, without query
  std::string query;   ///< the raw query string, without '?'
  Headers headers;
  std::string body;
  std::string remoteAddr;  ///< the peer's IP address
  /// The connection's socket, only for `Context::clientGone`; -1 without one (tests).
  int connectionFd = -1;

  /// Empty again for the next request of a connection; the buffers stay for reuse unless the
  /// body grew past kKeptBodyCapacity.
  void reset();
};

/// A connection keeps its request and response buffers between requests up to this size; a
/// larger body gives its memory back once sent.
inline constexpr size_t kKeptBodyCapacity = size_t{64} * 1024;

/// Empties `s`, giving its memory back when it holds more than kKeptBodyCapacity.
inline void clearKeepingSmallBuffer(std::string& s) {
  if (s.capacity() > kKeptBodyCapacity) {
    std::string().swap(s);
  } else {
    s.clear();
  }
}

inline void Request::reset() {
  method.clear();
  target.clear();
  path.clear();
  query.clear();
  headers.clear();
  clearKeepingSmallBuffer(body);
  remoteAddr.clear();
  connectionFd = -1;
}

/// The response being built. Exactly one body source is used: `stream` when set (written by its
/// producer after the head, see `Context::stream`); else `sharedBody` when set (cached file
/// contents, serialised data shared between responses), sent between `body` and `bodyTail`;
/// else `filePath` when set (streamed from disk); else `body`.
struct Response {
  int status = 200;
  Headers headers;
  std::string body;
  std::shared_ptr<const std::string> sharedBody;
  /// When not negative: a file holding exactly `*sharedBody`, kept open by the owner of
  /// `sharedBody` (see MemoryFile); the shared part is then sent from it with sendfile(2).
  int sharedBodyFd = -1;
  std::string bodyTail;
  std::string filePath;
  StreamProducer stream;

  /// Back to status 200 with an empty body; header fields set so far stay.
  void resetBody() {
    status = 200;
    body.clear();
    sharedBody.reset();
    sharedBodyFd = -1;
    bodyTail.clear();
    filePath.clear();
    stream = nullptr;
  }

  /// A fresh response for the next request of a connection: status 200, no header field, no
  /// body. The buffers stay for reuse unless the body grew past kKeptBodyCapacity.
  void reset() {
    resetBody();
    headers.clear();
    clearKeepingSmallBuffer(body);
    clearKeepingSmallBuffer(bodyTail);
  }
};

}  // namespace platform::http
