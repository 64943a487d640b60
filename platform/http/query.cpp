/*
 * Decodes and encodes the text of query strings and form bodies. queryValue cuts the raw string
 * with splitPairs first and decodes afterwards, so that an escaped '&' or '=' does not act as a
 * separator. The two decoders differ on a bad escape: percentDecode refuses the whole text,
 * lenientDecode copies it through.
 */
#include "platform/http/query.hpp"

namespace platform::http {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Lets both decoders tell a bad digit from the value 0.
  return -1;
}

std::string lenientDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
               hexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else {
      // A '%' without two hex digits after it also lands here, so "100%" and "%zz" come out
      // unchanged.
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> percentDecode(std::string_view text, bool plusAsSpace) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // An escape needs two more characters: "%4" has size 2, so 0 + 2 is already past the last
      // index.
      if (i + 2 >= text.size()) return std::nullopt;
      const int hi = hexValue(text[i + 1]);
      const int lo = hexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (c == '+' && plusAsSpace) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The returned views point into the caller's text, which must outlive them.
std::vector<std::pair<std::string_view, std::string_view>> splitPairs(std::string_view text) {
  std::vector<std::pair<std::string_view, std::string_view>> pairs;
  while (!text.empty()) {
    const size_t amp = text.find('&');
    const std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
    if (pair.empty()) continue;
    const size_t eq = pair.find('=');
    pairs.emplace_back(pair.substr(0, eq),
                       eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
  }
  return pairs;
}

std::optional<std::string> queryValue(std::string_view rawQuery, std::string_view key) {
  for (const auto& [rawKey, rawValue] : splitPairs(rawQuery)) {
    // The key is decoded before comparing, so "a%62=1" is found under "ab"; a value is decoded
    // only for the match.
    if (lenientDecode(rawKey) == key) return lenientDecode(rawValue);
  }
  return std::nullopt;
}

std::string formEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Taken as unsigned so that c >> 4 stays within 0 to 15 for bytes above 0x7F: 0xE9 becomes
  // "%E9".
  for (const unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace platform::http
