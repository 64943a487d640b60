#pragma once

#include <memory>
#include <string>

#include "platform/http/headers.hpp"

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
};

/// The response being built. Exactly one body source is used: `sharedBody` when set (cached
/// file contents, serialised data shared between responses), sent between `body` and
/// `bodyTail`; else `filePath` when set (streamed from disk); else `body`.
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

  /// Back to status 200 with an empty body; header fields set so far stay.
  void resetBody() {
    status = 200;
    body.clear();
    sharedBody.reset();
    sharedBodyFd = -1;
    bodyTail.clear();
    filePath.clear();
  }
};

}  // namespace platform::http
