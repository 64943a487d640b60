#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::http {

/// The header fields of a request that decide where its body ends and which host it names,
/// gathered while the head is parsed.
struct FramingFields {
  /// Every Transfer-Encoding line, joined with ", " in the order received.
  std::string transferEncoding;
  bool hasTransferEncoding = false;
  bool hasContentLength = false;
  /// How many Host lines came, and whether every value is a host[:port] (isValidHost).
  int hosts = 0;
  bool hostsValid = true;

  void clear() { *this = FramingFields(); }
};

/// Why a request is refused before it is handled: the status and the answer's text. The
/// connection is closed after the answer, since where the request ends is not known or not
/// trusted.
struct RequestFault {
  int status = 400;
  std::string_view reason;
};

/// The message-framing and Host rules of HTTP/1.1 (RFC 9112, sections 3.2, 6.1 and 6.3) for a
/// request head of protocol `version` (10 or 11):
/// - Transfer-Encoding is understood only as exactly "chunked". A list where chunked is not the
///   last coding, or comes twice, is 400; any other coding is 501; Transfer-Encoding beside
///   Content-Length, or in an HTTP/1.0 request, is 400.
/// - Host: none in an HTTP/1.1 request, more than one, or a value that is no host[:port] is
///   400. An HTTP/1.0 request may come without one.
std::optional<RequestFault> checkFraming(const FramingFields& fields, int version);

/// True when `value` is a Host field value: empty, or a registered name, IPv4 address or
/// bracketed IP literal, with an optional ":port".
bool isValidHost(std::string_view value);

}  // namespace platform::http
