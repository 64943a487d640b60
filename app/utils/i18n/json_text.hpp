#pragma once

#include <string>
#include <string_view>

namespace i18n {

/// Appends `text` to `out` as a JSON string literal, quotes included. Control characters, the
/// quote and the backslash are escaped the way boost::json writes them; every byte that is not
/// part of a well-formed UTF-8 sequence becomes "\ufffd", so the output is valid JSON whatever
/// the bytes of `text`.
void appendJsonString(std::string& out, std::string_view text);

/// `text` as a JSON string literal (see `appendJsonString`).
std::string jsonString(std::string_view text);

}  // namespace i18n
