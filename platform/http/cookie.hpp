#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::http {

/// A cookie to set on the response.
struct Cookie {
  std::string name;
  std::string value;
  std::string path = "/";
  std::string domain;
  std::int64_t maxAge = 0;  ///< seconds; 0 leaves Max-Age out, negative expires it now
  std::string expires;      ///< an HTTP date, or empty
  bool secure = false;
  bool httpOnly = false;
  std::string sameSite;  ///< "Lax", "Strict", "None" or empty
};

/// The Set-Cookie header value for `cookie`.
std::string formatSetCookie(const Cookie& cookie);

/// The value of cookie `name` in a Cookie request header (quotes around the value removed).
std::optional<std::string> cookieValue(std::string_view header, std::string_view name);

}  // namespace platform::http
