#include "platform/core/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace platform {
namespace {

using namespace std::string_literals;

TEST(LowerAscii, FoldsOnlyAsciiCapitals) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"Content-TYPE", "content-type"},
      // The bytes just outside 'A'..'Z' stay: '@' and '[' would become '`' and '{' with an
      // off-by-one range.
      {"@AZ[", "@az["},
      {"already lower 09", "already lower 09"},
      // UTF-8 bytes and bytes >= 0x80 are never touched, whatever the C locale says.
      {"ŻÓŁ \xC4\xC0\xFF", "ŻÓŁ \xC4\xC0\xFF"},
      {"a\0B"s, "a\0b"s},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lowerAscii(std::string_view(c.in)), c.out) << c.in;
  }
  static_assert(lowerAscii('Q') == 'q' && lowerAscii('q') == 'q' && lowerAscii('`') == '`');
}

TEST(EqualsIgnoringAsciiCase, ComparesWholeTextsFoldingCapitals) {
  const struct {
    std::string_view a;
    std::string_view b;
    bool equal;
  } cases[] = {
      {"", "", true},
      {"Chunked", "chunked", true},
      {"UTF-8", "utf-8", true},
      {"chunked", "chunke", false},
      {"chunke", "chunked", false},
      {"@", "`", false},
      {"[", "{", false},
      {"\xC3\x93", "\xC3\xB3", false},  // Ó and ó: only ASCII folds
  };
  for (const auto& c : cases) {
    EXPECT_EQ(equalsIgnoringAsciiCase(c.a, c.b), c.equal) << c.a << " ~ " << c.b;
    EXPECT_EQ(equalsIgnoringAsciiCase(c.b, c.a), c.equal) << c.b << " ~ " << c.a;
  }
}

TEST(StartsWithIgnoringAsciiCase, NeedsThePrefixWhole) {
  const struct {
    std::string_view text;
    std::string_view prefix;
    bool starts;
  } cases[] = {
      {"<SCRIPT src=x>", "<script", true},
      {"<script", "<script", true},
      {"<scrip", "<script", false},
      {"anything", "", true},
      {"", "", true},
      {" <script", "<script", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(startsWithIgnoringAsciiCase(c.text, c.prefix), c.starts) << c.text;
  }
}

TEST(TrimAscii, DropsOnlyTheGivenBlanksAtBothEnds) {
  const struct {
    std::string_view in;
    std::string_view blanks;
    std::string_view trimmed;
    std::string_view left;
  } cases[] = {
      {"", kSpaceAndTab, "", ""},
      {" \t ", kSpaceAndTab, "", ""},
      {"  a b\t", kSpaceAndTab, "a b", "a b\t"},
      {"x", kSpaceAndTab, "x", "x"},
      // Line breaks are no blanks of HTTP's white space, so a header value keeps them.
      {"\r\nv\r\n", kSpaceAndTab, "\r\nv\r\n", "\r\nv\r\n"},
      {"\r\n v \n", " \t\r\n", "v", "v \n"},
      {"\f\v=\v", " \t\r\f\v", "=", "=\v"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trimAscii(c.in, c.blanks), c.trimmed) << '"' << c.in << '"';
    EXPECT_EQ(trimAsciiLeft(c.in, c.blanks), c.left) << '"' << c.in << '"';
  }
  // The result views the argument's bytes, also when nothing is left: parsers measure offsets
  // from it.
  constexpr std::string_view kText = " ab ";
  EXPECT_EQ(trimAscii(kText).data(), kText.data() + 1);
  constexpr std::string_view kBlank = "x \t";
  EXPECT_EQ(trimAsciiLeft(kBlank.substr(1)).data(), kBlank.data() + kBlank.size());
  EXPECT_EQ(trimAscii(kBlank.substr(1)).data(), kBlank.data() + kBlank.size());
}

TEST(Utf8Characters, CountsTheBytesThatStartACharacter) {
  const struct {
    std::string text;
    std::size_t characters;
  } cases[] = {
      {"", 0},       {"abc", 3},      {"Ż", 1},  // two bytes
      {"€", 1},                                  // three
      {"😀", 1},                                  // four
      {"Żółw 😀", 6}, {"\x80\xBF", 0},            // stray continuation bytes start nothing
      {"\xC5", 1},  // a lead byte cut off from its continuation still starts one
      {"a\0b"s, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8Characters(c.text), c.characters) << c.text;
  }
  static_assert(isUtf8Continuation('\x80') && isUtf8Continuation('\xBF'));
  static_assert(!isUtf8Continuation('\x7F') && !isUtf8Continuation('\xC0') &&
                !isUtf8Continuation('\xFF'));
}

}  // namespace
}  // namespace platform
