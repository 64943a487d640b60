#include "app/delivery/middleware/language.hpp"

#include <gtest/gtest.h>

namespace middleware {
namespace {

TEST(ParseAcceptLanguage, OnlyTheFirstRangesPrimarySubtag) {
  struct Case {
    const char* header;
    const char* iso;
  };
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

}  // namespace
}  // namespace middleware
