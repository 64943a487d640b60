#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// Byte-wise text helpers for protocol texts (header values, schemes, host names, media types,
/// tag names): only 'A'..'Z' fold and only the given bytes count as blanks, so the result never
/// depends on the C locale and bytes of UTF-8 sequences pass through unchanged; and the few
/// UTF-8 facts that counting and cutting characters needs.
namespace platform {

/// `c` with 'A'..'Z' turned into 'a'..'z'; every other byte as it is.
constexpr char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/// `text` with 'A'..'Z' turned into 'a'..'z'; every other byte as it is.
inline std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = lowerAscii(c);
  return out;
}

/// True when `a` and `b` are equal once 'A'..'Z' are folded to lower case.
constexpr bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

/// True when `text` begins with `prefix` once 'A'..'Z' are folded to lower case.
constexpr bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         equalsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

/// The blanks of HTTP's optional white space and of most line formats: space and tab.
inline constexpr std::string_view kSpaceAndTab = " \t";

/// `text` without the bytes of `blanks` at its start. The result always views `text`'s bytes
/// (an all-blank text gives the empty view at its end), so callers may measure offsets from it.
constexpr std::string_view trimAsciiLeft(std::string_view text,
                                         std::string_view blanks = kSpaceAndTab) {
  const std::size_t first = text.find_first_not_of(blanks);
  return text.substr(first == std::string_view::npos ? text.size() : first);
}

/// `text` without the bytes of `blanks` at its start and its end; a view of `text`'s bytes too.
constexpr std::string_view trimAscii(std::string_view text,
                                     std::string_view blanks = kSpaceAndTab) {
  text = trimAsciiLeft(text, blanks);
  return text.substr(0, text.find_last_not_of(blanks) + 1);
}

/// Whether `c` continues a UTF-8 sequence (10xxxxxx) instead of starting a character.
constexpr bool isUtf8Continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

/// The characters of UTF-8 text: its bytes that do not continue a sequence. A stray
/// continuation byte counts as none, a lone lead byte as one.
constexpr std::size_t utf8Characters(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) {
    if (!isUtf8Continuation(c)) ++n;
  }
  return n;
}

}  // namespace platform
