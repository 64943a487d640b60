/*
 * Turns a product name into the text of a friendly URL in one pass. The name is decoded code point
 * by code point, each is mapped to lower-case ASCII directly or through a sorted table, and the
 * pieces are appended to the link. A character with no mapping is remembered as a pending hyphen,
 * written when the next letter or digit arrives. The length cap is applied last, on the finished
 * link.
 */
#include "app/service/productDescriptionService/link_rewrite.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace productDescriptionService {
namespace {

// One table row. The text is a view of a string literal, so it stays valid after a lookup returns
// it.
struct Transliteration {
  char32_t CodePoint;
  std::string_view Ascii;
};

// Latin letters with marks, upper and lower case, and what they are written as. Sorted by code
// point for the binary search.
constexpr std::array<Transliteration, 169> kLatin{{
    {U'\u00C0', "a"},  {U'\u00C1', "a"},  {U'\u00C2', "a"},  {U'\u00C3', "a"}, {U'\u00C4', "a"},
    {U'\u00C5', "a"},  {U'\u00C6', "ae"}, {U'\u00C7', "c"},  {U'\u00C8', "e"}, {U'\u00C9', "e"},
    {U'\u00CA', "e"},  {U'\u00CB', "e"},  {U'\u00CC', "i"},  {U'\u00CD', "i"}, {U'\u00CE', "i"},
    {U'\u00CF', "i"},  {U'\u00D0', "d"},  {U'\u00D1', "n"},  {U'\u00D2', "o"}, {U'\u00D3', "o"},
    {U'\u00D4', "o"},  {U'\u00D5', "o"},  {U'\u00D6', "o"},  {U'\u00D8', "o"}, {U'\u00D9', "u"},
    {U'\u00DA', "u"},  {U'\u00DB', "u"},  {U'\u00DC', "u"},  {U'\u00DD', "y"}, {U'\u00DE', "th"},
    {U'\u00DF', "ss"}, {U'\u00E0', "a"},  {U'\u00E1', "a"},  {U'\u00E2', "a"}, {U'\u00E3', "a"},
    {U'\u00E4', "a"},  {U'\u00E5', "a"},  {U'\u00E6', "ae"}, {U'\u00E7', "c"}, {U'\u00E8', "e"},
    {U'\u00E9', "e"},  {U'\u00EA', "e"},  {U'\u00EB', "e"},  {U'\u00EC', "i"}, {U'\u00ED', "i"},
    {U'\u00EE', "i"},  {U'\u00EF', "i"},  {U'\u00F0', "d"},  {U'\u00F1', "n"}, {U'\u00F2', "o"},
    {U'\u00F3', "o"},  {U'\u00F4', "o"},  {U'\u00F5', "o"},  {U'\u00F6', "o"}, {U'\u00F8', "o"},
    {U'\u00F9', "u"},  {U'\u00FA', "u"},  {U'\u00FB', "u"},  {U'\u00FC', "u"}, {U'\u00FD', "y"},
    {U'\u00FE', "th"}, {U'\u00FF', "y"},  {U'\u0100', "a"},  {U'\u0101', "a"}, {U'\u0102', "a"},
    {U'\u0103', "a"},  {U'\u0104', "a"},  {U'\u0105', "a"},  {U'\u0106', "c"}, {U'\u0107', "c"},
    {U'\u0108', "c"},  {U'\u0109', "c"},  {U'\u010A', "c"},  {U'\u010B', "c"}, {U'\u010C', "c"},
    {U'\u010D', "c"},  {U'\u010E', "d"},  {U'\u010F', "d"},  {U'\u0110', "d"}, {U'\u0111', "d"},
    {U'\u0112', "e"},  {U'\u0113', "e"},  {U'\u0114', "e"},  {U'\u0115', "e"}, {U'\u0116', "e"},
    {U'\u0117', "e"},  {U'\u0118', "e"},  {U'\u0119', "e"},  {U'\u011A', "e"}, {U'\u011B', "e"},
    {U'\u011C', "g"},  {U'\u011D', "g"},  {U'\u011E', "g"},  {U'\u011F', "g"}, {U'\u0120', "g"},
    {U'\u0121', "g"},  {U'\u0122', "g"},  {U'\u0123', "g"},  {U'\u0124', "h"}, {U'\u0125', "h"},
    {U'\u0126', "h"},  {U'\u0127', "h"},  {U'\u0128', "i"},  {U'\u0129', "i"}, {U'\u012A', "i"},
    {U'\u012B', "i"},  {U'\u012C', "i"},  {U'\u012D', "i"},  {U'\u012E', "i"}, {U'\u012F', "i"},
    {U'\u0130', "i"},  {U'\u0131', "i"},  {U'\u0134', "j"},  {U'\u0135', "j"}, {U'\u0136', "k"},
    {U'\u0137', "k"},  {U'\u0139', "l"},  {U'\u013A', "l"},  {U'\u013B', "l"}, {U'\u013C', "l"},
    {U'\u013D', "l"},  {U'\u013E', "l"},  {U'\u0141', "l"},  {U'\u0142', "l"}, {U'\u0143', "n"},
    {U'\u0144', "n"},  {U'\u0145', "n"},  {U'\u0146', "n"},  {U'\u0147', "n"}, {U'\u0148', "n"},
    {U'\u014C', "o"},  {U'\u014D', "o"},  {U'\u0150', "o"},  {U'\u0151', "o"}, {U'\u0152', "oe"},
    {U'\u0153', "oe"}, {U'\u0154', "r"},  {U'\u0155', "r"},  {U'\u0158', "r"}, {U'\u0159', "r"},
    {U'\u015A', "s"},  {U'\u015B', "s"},  {U'\u015E', "s"},  {U'\u015F', "s"}, {U'\u0160', "s"},
    {U'\u0161', "s"},  {U'\u0162', "t"},  {U'\u0163', "t"},  {U'\u0164', "t"}, {U'\u0165', "t"},
    {U'\u016A', "u"},  {U'\u016B', "u"},  {U'\u016E', "u"},  {U'\u016F', "u"}, {U'\u0170', "u"},
    {U'\u0171', "u"},  {U'\u0172', "u"},  {U'\u0173', "u"},  {U'\u0178', "y"}, {U'\u0179', "z"},
    {U'\u017A', "z"},  {U'\u017B', "z"},  {U'\u017C', "z"},  {U'\u017D', "z"}, {U'\u017E', "z"},
    {U'\u0218', "s"},  {U'\u0219', "s"},  {U'\u021A', "t"},  {U'\u021B', "t"},
}};

// Checked at compile time through the assertion below. The comparison is strict, so a code point
// entered twice fails the build as well as one out of order.
constexpr bool sortedByCodePoint() {
  for (std::size_t i = 1; i < kLatin.size(); ++i) {
    if (kLatin[i - 1].CodePoint >= kLatin[i].CodePoint) return false;
  }
  return true;
}
static_assert(sortedByCodePoint(), "the binary search needs the table in code point order");

// The code point at the front of `text`, consumed; nullopt (one byte consumed) where no valid
// sequence starts.
std::optional<char32_t> nextCodePoint(std::string_view& text) {
  // The text must not be empty here; the caller's loop condition ensures it. The cast matters
  // where char is signed: a byte such as 0xC5 would be negative and pass the ASCII test below.
  const auto lead = static_cast<unsigned char>(text.front());
  std::size_t length = 0;
  char32_t cp = 0;
  if (lead < 0x80) {
    length = 1;
    cp = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    cp = lead & 0x07;
  } else {
    text.remove_prefix(1);
    return std::nullopt;
  }
  // The text ends inside the sequence. One byte is dropped, and the rest is decoded afresh on the
  // next calls.
  if (text.size() < length) {
    text.remove_prefix(1);
    return std::nullopt;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Dropping just the lead byte keeps the byte that broke the sequence: 0xC5 followed by "a"
    // loses 0xC5, and the next call returns "a".
    if ((c & 0xC0) != 0x80) {
      text.remove_prefix(1);
      return std::nullopt;
    }
    // Each continuation byte adds six bits: for "ł", bytes 0xC5 0x82, the lead leaves 5, and 5 *
    // 64 + 2 gives 0x142.
    cp = (cp << 6) | (c & 0x3F);
  }
  text.remove_prefix(length);
  return cp;
}

// What `cp` is written as in a link: its ASCII letters or digit, or "" for a separator.
std::string_view asciiOf(char32_t cp, char& buffer) {
  if ((cp >= U'a' && cp <= U'z') || (cp >= U'0' && cp <= U'9')) {
    // The returned view points into the caller's buffer, so it must be used before the buffer is
    // overwritten or goes out of scope.
    buffer = static_cast<char>(cp);
    return {&buffer, 1};
  }
  if (cp >= U'A' && cp <= U'Z') {
    buffer = static_cast<char>(cp - U'A' + U'a');
    return {&buffer, 1};
  }
  const auto* it =
      std::lower_bound(kLatin.begin(), kLatin.end(), cp,
                       [](const Transliteration& t, char32_t c) { return t.CodePoint < c; });
  // The search yields the first row not below the code point, which may be a different letter:
  // U+00D7 is not in the table and lands on U+00D8. Hence the equality test.
  if (it != kLatin.end() && it->CodePoint == cp) return it->Ascii;
  return {};
}

}  // namespace

std::string linkRewriteFromName(std::string_view name, std::size_t maxChars) {
  std::string link;
  bool pendingHyphen = false;
  while (!name.empty()) {
    const auto cp = nextCodePoint(name);
    // An undecodable byte leaves the pending hyphen alone, so it does not split a word: "a", 0xFF,
    // "b" gives "ab", while "a b" gives "a-b".
    if (!cp) continue;
    char buffer = 0;
    const std::string_view ascii = asciiOf(*cp, buffer);
    if (ascii.empty()) {
      // Stays false while the link is empty, which prevents a leading hyphen. A run of separators
      // sets the same flag again and so yields one hyphen; after the last word the flag is never
      // written out.
      pendingHyphen = !link.empty();
      continue;
    }
    if (pendingHyphen) link += '-';
    pendingHyphen = false;
    link += ascii;
  }
  // The link is pure ASCII by now, so its size in bytes is its length in characters and the cut
  // cannot split one.
  if (maxChars != 0 && link.size() > maxChars) {
    // A cut right before a hyphen keeps whole words; otherwise the last word is cut short.
    link.resize(maxChars);
    // "Red shoes" capped at 4 is cut to "red-" and ends as "red"; capped at 5 it stays "red-s".
    while (!link.empty() && link.back() == '-')
      link.pop_back();
  }
  return link;
}

}  // namespace productDescriptionService
