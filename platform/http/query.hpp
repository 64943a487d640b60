#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::http {

/// Decodes %XX escapes (and '+' as a blank when `plusAsSpace`); nullopt on a malformed escape.
std::optional<std::string> percentDecode(std::string_view text, bool plusAsSpace);

/// The first value of `key` in a raw query string, form-decoded. Malformed escapes are kept as
/// written, so a sloppy client still gets its value.
std::optional<std::string> queryValue(std::string_view rawQuery, std::string_view key);

/// Form-encodes `text` for a query string or an application/x-www-form-urlencoded body.
std::string formEncode(std::string_view text);

}  // namespace platform::http
