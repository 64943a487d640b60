/*
 * Pins how the text of a language id becomes an unsigned 64-bit number, with 0 for malformed text.
 */
#include "app/delivery/web/api/lang_handler.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace handlers {
namespace {

TEST(ParseLangIdQuery, SignedParseClampedThenTakenAsUnsigned) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  constexpr auto kMin = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::min());
  struct Case {
    const char* text;
    std::uint64_t id;
  };
  // Numbers beyond the signed range stop at its ends instead of failing. Conversion to unsigned is
  // modulo 2^64, so "-1" becomes 18446744073709551615 and the signed minimum becomes
  // 9223372036854775808.
  const Case cases[] = {
      {"", 0},
      {"2", 2},
      {"+2", 2},
      {"-1", static_cast<std::uint64_t>(-1)},
      {"abc", 0},
      {"1x", 0},
      {" 1", 0},
      {"+", 0},
      {"9223372036854775807", kMax},
      {"9223372036854775808", kMax},
      {"99999999999999999999999", kMax},
      {"-9223372036854775808", kMin},
      {"-9223372036854775809", kMin},
      {"-99999999999999999999999", kMin},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parseLangIdQuery(c.text), c.id) << c.text;
}

}  // namespace
}  // namespace handlers
