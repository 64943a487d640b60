/*
 * Writes a cookie as a response header value and finds one by name in a request header; the two
 * functions share no state.
 */
#include "platform/http/cookie.hpp"

#include "platform/core/text.hpp"

namespace platform::http {

std::string formatSetCookie(const Cookie& cookie) {
  std::string out = cookie.name;
  out.push_back('=');
  out.append(cookie.value);
  if (cookie.maxAge > 0) {
    out.append("; max-age=").append(std::to_string(cookie.maxAge));
  } else if (cookie.maxAge < 0) {
    // A negative age is written as zero, so -1 gives "; max-age=0", which tells the client to drop
    // the cookie at once.
    out.append("; max-age=0");
  }
  if (!cookie.expires.empty()) out.append("; expires=").append(cookie.expires);
  if (!cookie.domain.empty()) out.append("; domain=").append(cookie.domain);
  if (!cookie.path.empty()) out.append("; path=").append(cookie.path);
  if (cookie.httpOnly) out.append("; HttpOnly");
  if (cookie.secure) out.append("; secure");
  if (!cookie.sameSite.empty()) out.append("; SameSite=").append(cookie.sameSite);
  return out;
}

std::optional<std::string> cookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const size_t semi = header.find(';');
    const std::string_view pair = trimAscii(header.substr(0, semi));
    // The header is cut before the tests below, so that each continue goes on with the next pair.
    header = semi == std::string_view::npos ? std::string_view{} : header.substr(semi + 1);
    const size_t eq = pair.find('=');
    if (eq == std::string_view::npos) continue;
    if (trimAscii(pair.substr(0, eq)) != name) continue;
    std::string_view value = trimAscii(pair.substr(eq + 1));
    // The size test keeps front() off an empty value and leaves a lone quote, both first and last
    // character, as it is.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
  }
  return std::nullopt;
}

}  // namespace platform::http
