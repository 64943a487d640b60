// libFuzzer target for query strings: percent decoding, the lenient lookup of a query key and
// form encoding.
//
// Input: "<key>\n<raw query>" (without a line break the whole input is the query, key "q").
//
// Invariants: the strict decoder refuses exactly the texts with a '%' not followed by two hex
// digits, and leaves texts without '%' (and '+', when '+' is not a blank) unchanged; form
// encoding writes only unreserved characters, '+' and %XX, and decodes back to the same bytes;
// a value written with `formEncode` into a query is looked up unchanged, as the first of its
// key, whatever surrounds it; a query without '%' and '+' is looked up as plain text.

#include <string>

#include "platform/http/query.hpp"
#include "tests/fuzz/fuzz_support.hpp"

namespace {

using fuzz::require;
using platform::http::formEncode;
using platform::http::percentDecode;
using platform::http::queryValue;

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool wellFormedEscapes(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
    i += 2;
  }
  return true;
}

bool isUnreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

void checkDecode(std::string_view text) {
  const auto strict = percentDecode(text, false);
  const auto form = percentDecode(text, true);
  require(strict.has_value() == wellFormedEscapes(text));
  require(form.has_value() == strict.has_value());
  if (text.find('%') == std::string_view::npos) {
    require(strict == std::string(text));
    if (text.find('+') == std::string_view::npos) require(form == std::string(text));
  }
  if (strict) require(strict->size() <= text.size());
}

void checkEncode(std::string_view text) {
  const std::string encoded = formEncode(text);
  for (size_t i = 0; i < encoded.size(); ++i) {
    const char c = encoded[i];
    if (c == '%') {
      require(i + 2 < encoded.size() && isHex(encoded[i + 1]) && isHex(encoded[i + 2]));
      i += 2;
    } else {
      require(c == '+' || isUnreserved(c));
    }
  }
  require(percentDecode(encoded, true) == std::string(text));
}

// Splits a raw query as the lookup documents it, for queries that need no decoding.
std::optional<std::string> plainLookup(std::string_view query, std::string_view key) {
  for (const std::string_view pair : fuzz::split(query, '&')) {
    if (pair.empty()) continue;
    const size_t eq = pair.find('=');
    if (pair.substr(0, eq) != key) continue;
    return eq == std::string_view::npos ? std::string() : std::string(pair.substr(eq + 1));
  }
  return std::nullopt;
}

void checkLookup(std::string_view key, std::string_view query) {
  const auto found = queryValue(query, key);
  if (query.find_first_of("%+") == std::string_view::npos &&
      key.find_first_of("%+&=") == std::string_view::npos) {
    require(found == plainLookup(query, key));
  }

  // The key written encoded, with the query's own text as its value, after pairs of other
  // keys and before a second value of the same key.
  if (key.empty()) return;
  const std::string value(query);
  const std::string other = std::string(key) + "x";
  const std::string built = "&" + formEncode(other) + "=1&&" + formEncode(key) + "=" +
                            formEncode(value) + "&" + formEncode(key) + "=second";
  require(queryValue(built, key) == value);
  require(queryValue(formEncode(key), key) == std::string());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::asText(data, size);
  std::string_view query = input;
  std::string_view key = "q";
  if (input.find('\n') != std::string_view::npos) key = fuzz::takeUntil(query, '\n');
  checkDecode(input);
  checkEncode(input);
  checkLookup(key, query);
  return 0;
}
