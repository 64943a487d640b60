#include "app/utils/i18n/json_text.hpp"

#include <cstddef>
#include <cstdint>

namespace i18n {
namespace {

constexpr std::string_view kReplacement = "\\ufffd";

// The length of the well-formed UTF-8 sequence starting at `at`, or 0 when the byte there does
// not begin one. Only sequences of the Unicode standard's table of well-formed byte sequences
// count: no overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t sequenceLength(std::string_view s, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const auto in = [&](std::size_t i, std::uint8_t lo, std::uint8_t hi) {
    return i < s.size() && byte(i) >= lo && byte(i) <= hi;
  };
  const std::uint8_t b = byte(at);
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return in(at + 1, 0x80, 0xBF) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
    return in(at + 1, lo, hi) && in(at + 2, 0x80, 0xBF) ? 3 : 0;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
    return in(at + 1, lo, hi) && in(at + 2, 0x80, 0xBF) && in(at + 3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

bool isPlain(std::uint8_t b) {
  return b >= 0x20 && b < 0x80 && b != '"' && b != '\\';
}

void appendEscape(std::string& out, std::uint8_t b) {
  switch (b) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default: {
      constexpr std::string_view kHex = "0123456789abcdef";
      out += "\\u00";
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    // Copy runs of plain ASCII in one go: translation texts are mostly that.
    std::size_t run = i;
    while (run < text.size() && isPlain(static_cast<std::uint8_t>(text[run])))
      ++run;
    out.append(text, i, run - i);
    i = run;
    if (i == text.size()) break;

    const auto b = static_cast<std::uint8_t>(text[i]);
    if (b < 0x80) {
      appendEscape(out, b);
      ++i;
      continue;
    }
    const std::size_t n = sequenceLength(text, i);
    if (n == 0) {
      out += kReplacement;
      ++i;
    } else {
      out.append(text, i, n);
      i += n;
    }
  }
  out += '"';
}

std::string jsonString(std::string_view text) {
  std::string out;
  appendJsonString(out, text);
  return out;
}

}  // namespace i18n
