// Response heads are written by hand: the handlers' few header fields go out as they are,
// which costs a fraction of building a header container for the protocol library's serializer.

#include "platform/http/wire.hpp"

#include <array>
#include <boost/beast/http/status.hpp>
#include <charconv>
#include <ctime>

namespace platform::http {
namespace {

/// "Date" header text, formatted once per second per thread.
const std::string& httpDateNow() {
  thread_local std::time_t last = 0;
  thread_local std::string text;
  const std::time_t now = std::time(nullptr);
  if (now != last) {
    last = now;
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[64];
    const size_t n = std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    text.assign(buf, n);
  }
  return text;
}

template <typename Number>
void appendNumber(std::string& out, Number n) {
  std::array<char, 24> digits{};
  auto* const end = std::to_chars(digits.data(), digits.data() + digits.size(), n).ptr;
  out.append(digits.data(), end);
}

}  // namespace

bool isBodylessStatus(int status) {
  return status == 304 || status == 204 || (status >= 100 && status < 200);
}

void appendHead(std::string& out, const Response& res, std::size_t contentLength, bool withLength,
                bool keepAlive, int version) {
  const auto reason =
      boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(res.status));
  out.reserve(out.size() + 160 + res.headers.size() * 48);
  out.append(version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ");
  appendNumber(out, res.status);
  out.push_back(' ');
  out.append(reason.data(), reason.size()).append("\r\n");
  for (const auto& h : res.headers)
    out.append(h.name).append(": ").append(h.value).append("\r\n");
  out.append("Date: ").append(httpDateNow()).append("\r\n");
  if (withLength) {
    out.append("Content-Length: ");
    appendNumber(out, contentLength);
    out.append("\r\n");
  }
  if (version == 10 && keepAlive) out.append("Connection: keep-alive\r\n");
  if (version != 10 && !keepAlive) out.append("Connection: close\r\n");
  out.append("\r\n");
}

}  // namespace platform::http
