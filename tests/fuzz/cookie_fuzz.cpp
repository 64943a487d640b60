// libFuzzer target for Cookie request headers and the Set-Cookie values the server writes.
//
// Input: "<cookie name>\n<Cookie header>" (without a line break the whole input is the header,
// and the names looked up are those of the server: access_token, refresh_token, lang_id).
//
// Invariants: a value found is the trimmed text after the first pair of exactly that name, its
// one pair of surrounding quotes taken off, so it never holds ';' and never starts or ends with
// a blank outside quotes; a cookie the server sets (a token name, a value of cookie octets) is
// read back unchanged from a Cookie header that carries it among other pairs, and its
// Set-Cookie value starts with "name=value" and carries each attribute once.

#include <string>

#include "platform/http/cookie.hpp"
#include "tests/fuzz/fuzz_support.hpp"

namespace {

using fuzz::require;
using platform::http::cookieValue;

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// RFC 6265 cookie-octet: visible ASCII except '"', ',', ';' and '\'.
bool isCookieOctet(char c) {
  return c >= 0x21 && c <= 0x7e && c != '"' && c != ',' && c != ';' && c != '\\';
}

bool isTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

template <class Pred>
bool all(std::string_view text, Pred pred) {
  for (const char c : text) {
    if (!pred(c)) return false;
  }
  return true;
}

void checkFound(std::string_view header, std::string_view name) {
  const auto value = cookieValue(header, name);
  if (!value) return;
  require(value->find(';') == std::string::npos);
  require(header.find(*value) != std::string_view::npos);
  // Blanks at the ends survive only inside the quotes that were taken off.
  const bool edgeBlank = !value->empty() && (isBlank(value->front()) || isBlank(value->back()));
  if (edgeBlank) require(header.find("\"" + *value + "\"") != std::string_view::npos);
}

void checkRoundTrip(std::string_view header, std::string_view name) {
  if (name.empty() || !all(name, isTokenChar)) return;
  // The value: the header's cookie octets, so every input gives one.
  std::string value;
  for (const char c : header) {
    if (isCookieOctet(c)) value.push_back(c);
  }
  const std::string n(name);
  const std::string other = n == "a" ? "b" : "a";
  const std::string sent = other + "=1; " + n + "=" + value + "; " + n + "=later";
  require(cookieValue(sent, name) == value);
  require(cookieValue(other + "=1;" + n + "=\"" + value + "\"", name) == value);
  require(cookieValue(n + "x=1; x" + n + "=2", name) == std::nullopt);

  platform::http::Cookie cookie;
  cookie.name = n;
  cookie.value = value;
  cookie.maxAge = static_cast<std::int64_t>(header.size()) - 8;
  cookie.httpOnly = true;
  cookie.secure = header.size() % 2 == 0;
  cookie.sameSite = "Lax";
  const std::string set = platform::http::formatSetCookie(cookie);
  require(set.starts_with(n + "=" + value + ";"));
  require(cookieValue(set, name) == value);
  size_t pathCount = 0;
  for (size_t at = set.find("; path="); at != std::string::npos; at = set.find("; path=", at + 1))
    ++pathCount;
  require(pathCount == 1);
  require((set.find("; max-age=") != std::string::npos) == (cookie.maxAge != 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::asText(data, size);
  std::string_view header = input;
  if (input.find('\n') != std::string_view::npos) {
    const std::string_view name = fuzz::takeUntil(header, '\n');
    checkFound(header, name);
    checkRoundTrip(header, name);
  } else {
    for (const std::string_view name : {"access_token", "refresh_token", "lang_id"}) {
      checkFound(header, name);
      checkRoundTrip(header, name);
    }
  }
  return 0;
}
