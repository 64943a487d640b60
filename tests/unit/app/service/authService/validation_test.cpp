/*
 * Tests the rules of sign-up and sign-in that need neither a database nor a request: the form of
 * an address, the registration fields, the strength of a password, the second at which older
 * sessions end, and the growing block after failed attempts. Each rule is a free function that is
 * called directly. The registration tests start from one valid request and change a single field,
 * so a refusal can be traced to that field.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "app/service/authService/auth_service.hpp"
#include "app/service/authService/throttle.hpp"
#include "app/utils/responseErrors/response_errors.hpp"

namespace authService {
namespace {

using namespace std::chrono_literals;

struct AddressCase {
  const char* address;
  bool valid;
};

TEST(SignUpAddress, OnlyOneAddressWithADomainPasses) {
  // The domain needs a dot with text on both sides of it, so localhost and a leading, trailing or
  // doubled dot fail. Display forms with angle brackets or quotes are refused too, as is a line
  // break, which could otherwise begin another header in a mail.
  const AddressCase cases[] = {
      {"anna@example.test", true},
      {"o'brien+tag@sub.example.test", true},
      {"not-an-address", false},
      {"@example.test", false},
      {"anna@", false},
      {"anna@localhost", false},
      {"anna@.example.test", false},
      {"anna@example.test.", false},
      {"anna@example..test", false},
      {".anna@example.test", false},
      {"anna.@example.test", false},
      {"a@b@example.test", false},
      {"a b@example.test", false},
      {"anna@example.test\r\nBcc: x@y.z", false},
      {"<anna@example.test>", false},
      {"\"anna\"@example.test", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isEmailAddress(c.address), c.valid) << c.address;
  }
  // The part before the @ may have 64 characters and not 65. The last address has a single
  // character there and 257 in total, so its refusal comes from the length of the domain or of the
  // whole.
  EXPECT_TRUE(isEmailAddress(std::string(64, 'a') + "@example.test"));
  EXPECT_FALSE(isEmailAddress(std::string(65, 'a') + "@example.test"));
  EXPECT_FALSE(isEmailAddress("a@" + std::string(250, 'b') + ".test"));
}

// A request that passes validation as it stands, provided "en" is among the installed languages.
view::RegisterRequest request() {
  view::RegisterRequest r;
  r.Email = "anna@example.test";
  r.Password = "Secret1234x";
  r.ConfirmPassword = r.Password;
  r.FirstName = "Anna";
  r.LastName = "Nowak";
  r.Lang = "en";
  return r;
}

TEST(SignUpFields, NamesCountCharactersNotBytes) {
  auto r = request();
  r.FirstName.clear();
  // The letter takes two bytes in UTF-8, so 100 of them are 200 bytes and still pass. The 101st is
  // one character too many.
  for (int i = 0; i < 100; ++i)
    r.FirstName += "ż";
  EXPECT_TRUE(validateRegistration(r, {"en", "pl"}).ok());
  r.FirstName += "ż";
  EXPECT_TRUE(validateRegistration(r, {"en", "pl"}).error().is(responseErrors::ErrInvalidBody));
}

TEST(SignUpFields, LanguageMustBeInstalledAndEmptyMeansEnglish) {
  auto r = request();
  for (const char* lang : {"en", "pl", ""}) {
    r.Lang = lang;
    EXPECT_TRUE(validateRegistration(r, {"en", "pl"}).ok()) << lang;
  }
  for (const char* lang : {"de", "EN", "en\r\nX: y", "en-GB-oxendict"}) {
    r.Lang = lang;
    EXPECT_TRUE(validateRegistration(r, {"en", "pl"}).error().is(responseErrors::ErrInvalidBody))
        << lang;
  }
  // The empty language stands for "en", which must itself be installed; with just "pl" available
  // the request fails.
  r.Lang = "";
  EXPECT_FALSE(validateRegistration(r, {"pl"}).ok());
}

TEST(SignUpFields, PasswordsOverBcryptsLimitAreWeak) {
  auto r = request();
  // 3 + 69 characters make 72 bytes, the most that bcrypt takes into account. A 73rd byte would
  // have no effect on the hash, so it is refused.
  r.Password = "Aa1" + std::string(69, 'x');
  EXPECT_TRUE(validateRegistration(r, {"en"}).ok());
  r.Password += "x";
  EXPECT_TRUE(validateRegistration(r, {"en"}).error().is(responseErrors::ErrInvalidPassword));
}

TEST(PasswordPolicy, NeedsTenCharactersWithLowerUpperAndDigit) {
  const struct {
    const char* password;
    bool strong;
  } cases[] = {
      {"Abcdefgh1j", true},
      {"Abcdefgh1", false},  // nine characters
      {"abcdefgh1j", false},
      {"ABCDEFGH1J", false},
      {"Abcdefghij", false},
      {"1234567aB ", true},  // blanks and punctuation count as characters
      {"", false},
      // The rule holds for the whole text, not for one line of it.
      {"Abcdefgh1j\nx", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validatePassword(c.password).ok(), c.strong) << c.password;
  }
}

TEST(SessionsCut, EveryTokenOfTheCutsSecondIsOlder) {
  // The result is the whole second plus one, with or without a fraction: 1000.25 and 1000 both
  // give 1001. A token stamped with second 1000 is therefore below the cut in both cases.
  const platform::TimePoint cut{std::chrono::seconds(1'000) + 250ms};
  EXPECT_EQ(sessionsCutSeconds(cut), 1'001);
  EXPECT_EQ(sessionsCutSeconds(platform::TimePoint{std::chrono::seconds(1'000)}), 1'001);
}

struct BlockCase {
  std::int64_t failures;
  std::int64_t limit;
  std::chrono::milliseconds expected;
};

TEST(ThrottleBlock, StartsAtTheLimitDoublesAndStopsAtTheCap) {
  // The block is 30s doubled for each failure past the limit: 9 failures with a limit of 5 give
  // 30s * 2^4 = 480s. The tenth would give 960s and is held at the cap of 900s. A million failures
  // must reach the same cap without overflowing, and a limit of 0 or less means no block.
  const BlockCase cases[] = {
      {0, 5, 0ms},       {4, 5, 0ms},       {5, 5, 30'000ms},   {6, 5, 60'000ms},
      {7, 5, 120'000ms}, {9, 5, 480'000ms}, {10, 5, 900'000ms}, {1'000'000, 5, 900'000ms},
      {5, 0, 0ms},       {5, -1, 0ms},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(throttleBlock(c.failures, c.limit, 30s, 15min), c.expected)
        << c.failures << " of " << c.limit;
  }
  // With a first block of zero there is nothing to double, so the result stays zero.
  EXPECT_EQ(throttleBlock(5, 5, 0ms, 15min), 0ms);
}

}  // namespace
}  // namespace authService
