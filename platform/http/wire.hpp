#pragma once

#include <cstddef>
#include <string>

#include "platform/http/message.hpp"

namespace platform::http {

/// Appends the status line and header block of `res` as sent on the wire to `out` (a buffer a
/// connection reuses for its heads), ending with the empty line: the handler's header fields,
/// then Date, Content-Length (unless `withLength` is false) and, where the protocol version
/// needs it, Connection ("close" for HTTP/1.1 without keep-alive, "keep-alive" for HTTP/1.0 with
/// it). `version` is 10 or 11.
void appendHead(std::string& out, const Response& res, std::size_t contentLength, bool withLength,
                bool keepAlive, int version);

/// True for statuses that never carry a body (1xx, 204, 304).
bool isBodylessStatus(int status);

}  // namespace platform::http
