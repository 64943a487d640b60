/*
 * Decides whether a request head may be acted on, from the framing and Host facts collected while
 * it was parsed. checkFraming applies the Transfer-Encoding rules first and the Host rules after
 * them, and returns the first fault found. It does not see the Host values, only their count and
 * the combined verdict of isValidHost. No state is kept between calls.
 */
#include "platform/http/framing.hpp"

#include <algorithm>
#include <vector>

#include "platform/core/text.hpp"
#include "platform/http/headers.hpp"

namespace platform::http {
namespace {

bool isAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

/// unreserved and sub-delims of RFC 3986: what a registered name or IPv4 address is made of,
/// besides percent-encoded octets.
bool isRegNameChar(char c) {
  return isAlnum(c) || std::string_view("-._~!$&'()*+,;=").find(c) != std::string_view::npos;
}

/// The codings of a Transfer-Encoding list, each with its parameters (so "chunked;x=1" is not
/// chunked); empty list elements are skipped as the list syntax allows. Nothing when a coding's
/// name is no token.
std::optional<std::vector<std::string_view>> codings(std::string_view list) {
  std::vector<std::string_view> out;
  while (!list.empty()) {
    const size_t comma = list.find(',');
    const std::string_view element = trimAscii(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    if (element.empty()) continue;
    // Only the part before ';' must be a token, but the whole element is kept: "chunked;x=1"
    // passes here and later fails the comparison with "chunked".
    if (!isToken(trimAscii(element.substr(0, element.find(';'))))) return std::nullopt;
    out.push_back(element);
  }
  return out;
}

std::optional<RequestFault> checkTransferEncoding(const FramingFields& fields, int version) {
  if (!fields.hasTransferEncoding) return std::nullopt;
  if (version < 11) return RequestFault{400, "Transfer-Encoding in an HTTP/1.0 request"};
  if (fields.hasContentLength) {
    return RequestFault{400, "Transfer-Encoding together with Content-Length"};
  }
  const auto names = codings(fields.transferEncoding);
  if (!names || names->empty()) return RequestFault{400, "bad Transfer-Encoding"};
  // Position is checked before support, so "chunked, gzip" gets 400 here, while "gzip, chunked"
  // passes and gets 501 below. In "chunked, chunked" the first one is already a fault, being at
  // index 0 of 2.
  for (size_t i = 0; i < names->size(); ++i) {
    if (equalsIgnoringAsciiCase((*names)[i], "chunked") && i + 1 != names->size()) {
      return RequestFault{400, "Transfer-Encoding: chunked must be the last coding"};
    }
  }
  for (const std::string_view name : *names) {
    if (!equalsIgnoringAsciiCase(name, "chunked")) {
      return RequestFault{501, "Transfer-Encoding: unsupported transfer coding"};
    }
  }
  // At this point the list is exactly one "chunked".
  return std::nullopt;
}

}  // namespace

bool isValidHost(std::string_view value) {
  std::string_view host = value;
  std::string_view port;
  if (host.starts_with('[')) {
    const size_t close = host.find(']');
    if (close == std::string_view::npos || close == 1) return false;
    for (const char c : host.substr(1, close - 1)) {
      if (!isHex(c) && c != ':' && c != '.' && !isRegNameChar(c)) return false;
    }
    const std::string_view rest = host.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return false;
    port = rest.empty() ? rest : rest.substr(1);
    // The literal is already checked; emptying host skips the loop below, which would refuse the
    // brackets. "[::1]:80" leaves only "80" to test.
    host = {};
  } else {
    const size_t colon = host.find(':');
    if (colon != std::string_view::npos) {
      port = host.substr(colon + 1);
      host = host.substr(0, colon);
      if (host.empty()) return false;
    }
  }
  for (size_t i = 0; i < host.size(); ++i) {
    const char c = host[i];
    if (c == '%') {
      // Both hex digits must lie inside the host: in "a%4" the '%' is at index 1 and the size is
      // 3, so it is refused.
      if (i + 2 >= host.size() || !isHex(host[i + 1]) || !isHex(host[i + 2])) return false;
      i += 2;
    } else if (!isRegNameChar(c)) {
      return false;
    }
  }
  // An empty port passes, so "host:" is accepted. A second colon ends up in the port, so "a:1:2"
  // fails here.
  return std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<RequestFault> checkFraming(const FramingFields& fields, int version) {
  if (auto fault = checkTransferEncoding(fields, version)) return fault;
  if (fields.hosts > 1) return RequestFault{400, "more than one Host header"};
  if (fields.hosts == 0 && version >= 11) return RequestFault{400, "missing Host header"};
  if (!fields.hostsValid) return RequestFault{400, "bad Host header"};
  return std::nullopt;
}

}  // namespace platform::http
