/*
 * Pins down how linkRewriteFromName turns a product name into a link: letters are transliterated
 * to lower-case ASCII, separators collapse into single hyphens, and an optional cap shortens the
 * result.
 */
#include "app/service/productDescriptionService/link_rewrite.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace productDescriptionService {
namespace {

TEST(LinkRewriteFromName, WritesTheNameAsLowerCaseAsciiWordsJoinedByHyphens) {
  struct Case {
    const char* name;
    const char* text;
    std::size_t cap;
    const char* link;
  };
  // A cap of 0 means no limit. The cap applies after transliteration: "ßß" becomes "ssss" and is
  // cut to "sss", while "abcd-efgh" cut at 5 would end in a hyphen, which is dropped. The literal
  // with invalid bytes is split because a hex escape would otherwise take the following "cd" as
  // more hex digits.
  const Case cases[] = {
      {"plain words", "Warm Wool Socks", 0, "warm-wool-socks"},
      {"digits stay", "Socks 3 pack", 0, "socks-3-pack"},
      {"runs of separators make one hyphen, none at the ends", "  --Warm,  & soft!!-- ", 0,
       "warm-soft"},
      {"apostrophes and dots split words", "Kid's t.shirt", 0, "kid-s-t-shirt"},
      {"Polish letters", "Zażółć gęślą jaźń ŁÓDŹ", 0, "zazolc-gesla-jazn-lodz"},
      {"German letters", "Größe Übergröße Äpfel", 0, "grosse-ubergrosse-apfel"},
      {"French, Nordic and Czech letters", "Crème brûlée Œuvre Æble Ørsted Přítel", 0,
       "creme-brulee-oeuvre-aeble-orsted-pritel"},
      {"letters outside the table are dropped like separators", "Чай tea 茶 cup", 0, "tea-cup"},
      {"emoji between words", "Socks 🧦 pack", 0, "socks-pack"},
      {"nothing Latin gives the empty link", "Чай 茶", 0, ""},
      {"empty name", "", 0, ""},
      {"bytes that are no UTF-8 are dropped",
       "Ab\xff\xfe"
       "cd \xc3",
       0, "abcd"},
      {"cap cuts a word short", "abcdef ghi", 4, "abcd"},
      {"cap falling on a hyphen drops it", "abcd efgh", 5, "abcd"},
      {"cap at the length keeps it all", "ab cd", 5, "ab-cd"},
      {"transliteration counts its ASCII letters against the cap", "ßß", 3, "sss"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(linkRewriteFromName(c.text, c.cap), c.link) << c.name;
  }
}

}  // namespace
}  // namespace productDescriptionService
