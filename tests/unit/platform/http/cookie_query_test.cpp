/*
 * Checks the conversions between raw query or cookie text and its parts against literal strings.
 * splitPairs only cuts and leaves escapes as they are, while queryValue also decodes the key and
 * the value it finds. A lookup without a match gives nullopt, which keeps a missing name apart
 * from one with an empty value. The tests share no state.
 */
#include <gtest/gtest.h>

#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/cookie.hpp"
#include "platform/http/query.hpp"

namespace platform::http {
namespace {

TEST(SplitPairs, CutsAtAmpersandsAndTheFirstEquals) {
  using Pairs = std::vector<std::pair<std::string_view, std::string_view>>;
  const struct {
    std::string_view text;
    Pairs pairs;
  } cases[] = {
      {"", {}},
      {"&&", {}},
      {"a=1", {{"a", "1"}}},
      {"a=1&b=2&a=3", {{"a", "1"}, {"b", "2"}, {"a", "3"}}},
      {"&a=1&&b=&", {{"a", "1"}, {"b", ""}}},
      {"flag&x", {{"flag", ""}, {"x", ""}}},
      {"=v", {{"", "v"}}},
      // Only the first '=' separates; the rest belongs to the value.
      {"t=a=b==", {{"t", "a=b=="}}},
      // Nothing is decoded yet: an encoded '&' or '=' stays inside its piece.
      {"k%3D=v%26w+x", {{"k%3D", "v%26w+x"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(splitPairs(c.text), c.pairs) << c.text;
  }
}

TEST(QueryValue, FirstValueFormDecoded) {
  EXPECT_EQ(queryValue("lang_id=2&scope=Backend", "scope"), "Backend");
  EXPECT_EQ(queryValue("a=1&a=2", "a"), "1");
  EXPECT_EQ(queryValue("q=hello+world%21", "q"), "hello world!");
  EXPECT_EQ(queryValue("flag&x=1", "flag"), "");
  EXPECT_EQ(queryValue("x=1", "missing"), std::nullopt);
  // The '%' has no hex digits after it, so it cannot be decoded; the lookup then gives the text as
  // it came, where percentDecode gives nullopt.
  EXPECT_EQ(queryValue("p=100%", "p"), "100%");
  EXPECT_EQ(queryValue("na%6De=v", "name"), "v");
}

TEST(PercentDecode, StrictAboutMalformedEscapes) {
  EXPECT_EQ(percentDecode("a%20b+c", false), "a b+c");
  EXPECT_EQ(percentDecode("a%20b+c", true), "a b c");
  EXPECT_EQ(percentDecode("%", false), std::nullopt);
  EXPECT_EQ(percentDecode("%4", false), std::nullopt);
  EXPECT_EQ(percentDecode("%g1", false), std::nullopt);
}

TEST(FormEncode, ReservedAndUnicode) {
  // The last letter is two bytes in UTF-8, and each byte gets its own escape: %C3 and %A9.
  EXPECT_EQ(formEncode("a b&c=d/é"), "a+b%26c%3Dd%2F%C3%A9");
  EXPECT_EQ(formEncode("safe-_.~"), "safe-_.~");
}

TEST(CookieValue, FindsByExactName) {
  const char* header = "lang_id=2; access_token=abc.def; x=\"quoted\"; flag";
  EXPECT_EQ(cookieValue(header, "lang_id"), "2");
  EXPECT_EQ(cookieValue(header, "access_token"), "abc.def");
  EXPECT_EQ(cookieValue(header, "x"), "quoted");
  EXPECT_EQ(cookieValue(header, "lang"), std::nullopt);
  // A cookie piece without '=' counts as absent, unlike a bare flag in a query, which has an empty
  // value.
  EXPECT_EQ(cookieValue(header, "flag"), std::nullopt);
}

TEST(FormatSetCookie, Attributes) {
  Cookie c;
  c.name = "refresh_token";
  c.value = "v";
  c.maxAge = 3600;
  c.httpOnly = true;
  c.secure = true;
  c.sameSite = "Lax";
  EXPECT_EQ(formatSetCookie(c),
            "refresh_token=v; max-age=3600; path=/; HttpOnly; secure; SameSite=Lax");
  Cookie gone;
  gone.name = "x";
  // A negative age is written as max-age=0, and the unset value still leaves "x=" in front.
  gone.maxAge = -1;
  gone.expires = "Thu, 01 Jan 1970 00:00:00 GMT";
  EXPECT_EQ(formatSetCookie(gone), "x=; max-age=0; expires=Thu, 01 Jan 1970 00:00:00 GMT; path=/");
}

}  // namespace
}  // namespace platform::http
