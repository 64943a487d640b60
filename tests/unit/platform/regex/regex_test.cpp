/*
 * Tests a regular-expression wrapper whose compile step gives either a usable Regex or an error,
 * and whose matches call tells whether the pattern occurs in a subject. One password pattern,
 * compiled once and shared by its suite, is run against boundary cases, very long subjects and
 * several threads. The other tests compile small patterns of their own to check invalid UTF-8,
 * options, searching and error text.
 */
#include "platform/regex/regex.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace platform::regex {
namespace {

// Each lookahead scans from the start for one character class and consumes nothing, so the classes
// may come in any order; `.{10,}` then counts. As `.` stops at a line feed, so do the scans and
// the count.
constexpr std::string_view kPasswordPolicy = R"(^(?=.*[a-z])(?=.*[A-Z])(?=.*\d).{10,}$)";

class PasswordPolicyTest : public testing::Test {
 protected:
  // The compiled pattern lives from here to TearDownTestSuite, and the tests only read it through
  // a const pointer.
  static void SetUpTestSuite() {
    auto compiled = Regex::compile(kPasswordPolicy);
    ASSERT_TRUE(compiled.ok()) << compiled.error().text();
    policy_ = new Regex(std::move(*compiled));
  }
  static void TearDownTestSuite() {
    delete policy_;
    policy_ = nullptr;
  }
  static const Regex* policy_;
};
const Regex* PasswordPolicyTest::policy_ = nullptr;

TEST_F(PasswordPolicyTest, CountsCharactersAndNeedsEachClass) {
  struct Case {
    std::string name, subject;
    bool matches;
  };
  // Length counts characters, not bytes: five two-byte letters plus "a1A" make 13 bytes but 8
  // characters, so that case fails. Ten good characters before a broken byte fail too, because `$`
  // does not match in front of it. The NUL case passes its length of 10 explicitly, since a plain
  // literal would end at the NUL.
  const Case cases[] = {
      {"TenCharacters", "Abcdefgh1j", true},
      {"NineCharacters", "Abcdefg1j", false},
      {"Long", "Abcdefgh1jklmnopqrstuvwxyz", true},
      {"NoDigit", "Abcdefghij", false},
      {"NoLowerCase", "ABCDEFGH1J", false},
      {"NoUpperCase", "abcdefgh1j", false},
      {"Empty", "", false},
      {"SymbolsCount", "A1a!@#$%^&", true},
      // Non-ASCII letters are not a to z, but they count toward the length as one each.
      {"TenCharactersSeventeenBytes",
       "\xc4\x84\xc4\x99\xc5\x9b\xc4\x87\xc5\xbc\xc5\xba\xc3\xb3"
       "a1A",
       true},
      {"TwelveCharactersMostlyTwoByte",
       "\xc4\x84\xc4\x99\xc5\x9b\xc4\x87\xc5\xbc\xc5\xba\xc3\xb3\xc5\x82\xc5\x84"
       "a1A",
       true},
      {"EightCharactersThirteenBytes",
       "\xc4\x84\xc4\x99\xc5\x9b\xc4\x87\xc5\xbc"
       "a1A",
       false},
      {"NonAsciiLettersAreNotLowerCase",
       "\xc4\x85\xc4\x99\xc5\x9b\xc4\x87\xc5\xbc\xc5\xba"
       "1ABCD",
       false},
      {"NonAsciiDigitsAreNotDigits", "Abcdefghij\xd9\xa3", false},
      {"LineFeedBreaksDot", "Abcde\nfghij1", false},
      {"LineFeedBeforeEnoughCharacters", "Abcdefghij1\nx", false},
      {"CarriageReturnIsAnOrdinaryCharacter", "Abcde\rfgh1", true},
      // `$` also matches before a final line feed, as in other backtracking engines.
      {"FinalLineFeedIsNotCounted", "Abcdefgh1j\n", true},
      {"FinalLineFeedAfterNineCharacters", "Abcdefg1j\n", false},
      {"InvalidUtf8Byte", "Abcdefgh1j\xff", false},
      {"InvalidUtf8Lead",
       "\xff"
       "Abcdefgh1jk",
       false},
      {"TruncatedSequence", "Abcdefgh1j\xc4", false},
      {"OverlongEncoding", "Abcdefgh1\xc0\xaf", false},
      {"EncodedSurrogate", "Abcdefgh1j\xed\xa0\x80", false},
      {"NulIsACharacter", std::string("Abcdefgh1\0", 10), true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(policy_->matches(c.subject), c.matches) << c.name;
}

TEST_F(PasswordPolicyTest, LongSubjectsStillMatch) {
  // With 1 << 20 letters the `.*` scans cover about a million characters, and the answer must
  // still be a proper match or mismatch, not a resource limit taken for "no match".
  const std::string longPassword = "A1" + std::string(1 << 20, 'a');
  EXPECT_TRUE(policy_->matches(longPassword));
  EXPECT_FALSE(policy_->matches(std::string(1 << 20, 'a')));
}

TEST_F(PasswordPolicyTest, ConcurrentMatchesAgree) {
  // The threads only count wrong answers, and the one check follows the joins, when the total is
  // final.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  threads.reserve(8);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&wrong] {
      for (int i = 0; i < 500; ++i) {
        if (!policy_->matches("Abcdefgh1j") || policy_->matches("abcdefgh1j")) ++wrong;
      }
    });
  }
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(Regex, InvalidSubjectsMatchOnlyInTheirValidParts) {
  auto word = Regex::compile("b+c");
  ASSERT_TRUE(word.ok());
  // "bbc" lies whole between the invalid bytes, so it is found. In the next subject the invalid
  // byte separates b from c and must not be skipped over.
  EXPECT_TRUE(
      word->matches("\xff\xfe"
                    "bbc\xc4"));
  EXPECT_FALSE(
      word->matches("b\xff"
                    "c"));
}

TEST(Regex, OptionsChangeWhatMatches) {
  auto bytes = Regex::compile("^.{3}$", Options{.utf = false});
  auto chars = Regex::compile("^.{3}$");
  ASSERT_TRUE(bytes.ok() && chars.ok());
  // The subject is one two-byte character and a "z": three units when matching bytes, two when
  // matching characters.
  EXPECT_TRUE(bytes->matches("\xc4\x85z"));
  EXPECT_FALSE(chars->matches("\xc4\x85z"));
  EXPECT_TRUE(bytes->matches("a\xffz"));

  auto caseless = Regex::compile("^abc$", Options{.caseless = true});
  ASSERT_TRUE(caseless.ok());
  EXPECT_TRUE(caseless->matches("AbC"));
  auto exact = Regex::compile("^abc$");
  ASSERT_TRUE(exact.ok());
  EXPECT_FALSE(exact->matches("AbC"));
}

TEST(Regex, SearchesUnlessAnchored) {
  auto digit = Regex::compile(R"(\d)");
  ASSERT_TRUE(digit.ok());
  EXPECT_TRUE(digit->matches("abc7def"));
  EXPECT_FALSE(digit->matches("abcdef"));
  EXPECT_FALSE(digit->matches(""));
}

TEST(Regex, CompileErrorsNameTheOffset) {
  // In order: an open group, a repeat with its limits reversed, a reversed range, a lookbehind of
  // unlimited length, and a pattern that is not valid UTF-8.
  const std::string cases[] = {"(abc", "a{2,1}", "[z-a]", "(?<=a+)b", "\xff"};
  for (const auto& pattern : cases) {
    auto compiled = Regex::compile(pattern);
    ASSERT_FALSE(compiled.ok()) << pattern;
    EXPECT_NE(compiled.error().text().find("at offset"), std::string::npos)
        << compiled.error().text();
  }
}

}  // namespace
}  // namespace platform::regex
