#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::http {

/// Decodes %XX escapes (and '+' as a blank when `plusAsSpace`); nullopt on a malformed escape.
std::optional<std::string> percentDecode(std::string_view text, bool plusAsSpace);

/// The `name=value` pairs of a query string or form body in their order, still encoded: split at
/// '&', empty pieces skipped, each cut at its first '=' (a piece without one has an empty value).
std::vector<std::pair<std::string_view, std::string_view>> splitPairs(std::string_view text);

/// The first value of `key` in a raw query string, form-decoded. Malformed escapes are kept as
/// written, so a sloppy client still gets its value.
std::optional<std::string> queryValue(std::string_view rawQuery, std::string_view key);

/// Form-encodes `text` for a query string or an application/x-www-form-urlencoded body.
std::string formEncode(std::string_view text);

}  // namespace platform::http
