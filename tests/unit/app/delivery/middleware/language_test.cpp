/*
 * Checks the two parsers that read a language from a request: one takes a code from an
 * Accept-Language header, the other a numeric id from text. Both work on plain strings, so no
 * request is needed.
 */
#include "app/delivery/middleware/language.hpp"

#include <gtest/gtest.h>

namespace middleware {
namespace {

TEST(ParseAcceptLanguage, OnlyTheFirstRangesPrimarySubtag) {
  struct Case {
    const char* header;
    const char* iso;
  };
  // The first range wins even when a later one has a higher q value. An underscore does not end
  // the subtag, and an empty first range gives an empty result.
  const Case cases[] = {
      {"en", "en"},
      {"EN-gb, pl;q=0.9", "en"},
      {"pl;q=0.5, en;q=0.9", "pl"},
      {"  de-DE ; q=1 ", "de"},
      {"fr-CH, en", "fr"},
      {"*", "*"},
      {"en_US", "en_us"},
      {",en", ""},
      {"", ""},
      {"   ", ""},
      {";q=1", ""},
      {"-x", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parseAcceptLanguage(c.header), c.iso) << c.header;
}

TEST(ParseLangID, DecimalDigitsUpToTheLargest32BitNumber) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> id;
  };
  const Case cases[] = {
      {"2", 2},
      {"0", 0},
      {"4294967295", 4294967295ULL},
      // Leading zeros do not count against the length: this is language 2.
      {"00000000002", 2},
      {"000000000004294967295", 4294967295ULL},
      {"4294967296", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+2", std::nullopt},
      {"-1", std::nullopt},
      {"0x10", std::nullopt},
      {" 2", std::nullopt},
      {"2a", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parseLangID(c.text), c.id) << c.text;
}

}  // namespace
}  // namespace middleware
