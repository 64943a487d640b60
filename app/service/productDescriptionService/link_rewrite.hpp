#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// The friendly URL part (`link_rewrite`) a new row gets from its name.
namespace productDescriptionService {

/// The `link_rewrite` the shop would make of `name`: lower-case ASCII letters and digits, the
/// accented Latin letters of the table (Polish, German, French, Nordic, Czech, ...) written
/// without their marks ("ł" → "l", "ß" → "ss", "æ" → "ae"), every other character dropped, so
/// that the words between them are joined by single hyphens with none at either end. At most
/// `maxChars` characters (0: no cap): a longer link is cut there, and a hyphen the cut leaves at
/// its end goes too.
/// Text that is not UTF-8 loses the bytes that do not decode. A name without a Latin letter or
/// digit gives "".
std::string linkRewriteFromName(std::string_view name, std::size_t maxChars);

}  // namespace productDescriptionService
