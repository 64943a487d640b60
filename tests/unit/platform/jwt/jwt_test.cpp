/*
 * Builds tokens by hand and checks them against signHS256 and verifyHMAC. sign() encodes whatever
 * header and payload text it is given, valid JSON or not, and adds a matching HMAC, so a case can
 * spoil one part and leave the rest correct. The current time is an argument of verifyHMAC, which
 * lets the tests sit exactly on a boundary. outcomeOf() reduces a result to one of three outcomes
 * for the case tables, and describe() supplies the text for failure messages.
 */
#include "platform/jwt/jwt.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/crypto/crypto.hpp"

namespace platform::jwt {
namespace {

using crypto::Algorithm;
using crypto::base64UrlEncode;

constexpr std::string_view kKey = "test-secret";
// Unix seconds passed as the current time, so the results do not depend on when the tests run.
constexpr std::int64_t kNow = 1'700'000'000;

std::string sign(std::string_view headerJson, std::string_view payloadJson,
                 Algorithm algorithm = Algorithm::SHA256, std::string_view key = kKey) {
  // The HMAC is taken over the encoded text "header.payload", dot included, and not over the JSON
  // itself.
  std::string input = base64UrlEncode(headerJson) + "." + base64UrlEncode(payloadJson);
  return input + "." + base64UrlEncode(crypto::hmac(algorithm, key, input));
}

// The header must stay byte for byte what signHS256 writes, because JwtSign compares whole tokens.
std::string hs256(std::string_view payloadJson) {
  return sign(R"({"alg":"HS256","typ":"JWT"})", payloadJson);
}

enum class Outcome { Ok, Expired, Invalid };

Outcome outcomeOf(const Result<Verified>& r) {
  if (r.ok()) return Outcome::Ok;
  if (r.error().is(ErrExpired)) return Outcome::Expired;
  // An error of neither kind fails the test here; Invalid is still returned so that the remaining
  // cases run.
  EXPECT_TRUE(r.error().is(ErrInvalid)) << r.error().text();
  return Outcome::Invalid;
}

std::string describe(const Result<Verified>& r) {
  return r.ok() ? "ok" : r.error().text();
}

TEST(JwtSign, WritesTheFixedHeaderAndVerifies) {
  auto token = signHS256(R"({"user_id":7,"email":"a@b.c","exp":1700000100})", kKey);
  ASSERT_TRUE(token.ok()) << token.error().text();
  // A search that starts at position 0 and runs backwards can match nowhere else, so this tests
  // the prefix.
  EXPECT_EQ(token->rfind("eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.", 0), 0U) << *token;
  // Base64url uses '-' and '_' in place of '+' and '/', and a token carries no '=' padding.
  EXPECT_EQ(token->find_first_of("=+/"), std::string::npos);
  EXPECT_EQ(*token, hs256(R"({"user_id":7,"email":"a@b.c","exp":1700000100})"));

  auto verified = verifyHMAC(*token, kKey, kNow);
  ASSERT_TRUE(verified.ok()) << verified.error().text();
  EXPECT_EQ(verified->algorithm, Algorithm::SHA256);
  EXPECT_EQ(verified->claims.at("user_id").as_int64(), 7);
  EXPECT_EQ(verified->claims.at("email").as_string(), "a@b.c");
}

// The signing side of the rule that EmptyKeyRefusesEverything checks for verification.
TEST(JwtSign, RefusesAnEmptyKey) {
  EXPECT_FALSE(signHS256(R"({"user_id":1})", "").ok());
}

// The HS256 example of RFC 7515 appendix A.1: a header with other spacing and member order.
TEST(JwtVerify, AcceptsTheRfc7515Example) {
  // The example's key is binary and is given as base64url, so it has to be decoded before use.
  const auto key = crypto::base64UrlDecode(
      "AyM1SysPpbyDfgZld3umj1qzKObwVMkoqQ-EstJQLr_T-1qS0gZH75aKtMN3Yj0iPS4hcgUuTwjAzZr1Z9CAow");
  ASSERT_TRUE(key.has_value());
  const std::string token =
      "eyJ0eXAiOiJKV1QiLA0KICJhbGciOiJIUzI1NiJ9."
      "eyJpc3MiOiJqb2UiLA0KICJleHAiOjEzMDA4MTkzODAsDQogImh0dHA6Ly9leGFtcGxlLmNvbS9pc19yb290Ijp0cnVl"
      "fQ.dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
  // One second before the token's exp it is accepted; at exp itself, 1300819380, it has expired.
  auto verified = verifyHMAC(token, *key, 1300819379);
  ASSERT_TRUE(verified.ok()) << verified.error().text();
  EXPECT_EQ(verified->claims.at("iss").as_string(), "joe");
  EXPECT_EQ(outcomeOf(verifyHMAC(token, *key, 1300819380)), Outcome::Expired);
  EXPECT_EQ(outcomeOf(verifyHMAC(token, "other key", 1300819379)), Outcome::Invalid);
}

TEST(JwtVerify, AcceptsOnlyTheHmacAlgorithms) {
  struct Case {
    std::string name, header;
    // The hash really used for the signature, which may differ from what the header claims, as in
    // SignedWithAnotherHash.
    Algorithm signedWith;
    Outcome outcome;
  };
  // Apart from SignedWithAnotherHash, the refused headers carry a proper SHA256 signature under
  // kKey, so the header alone is to blame. The alg value must match exactly: other case, a
  // trailing space or a type other than string is refused.
  const Case cases[] = {
      {"HS256", R"({"alg":"HS256","typ":"JWT"})", Algorithm::SHA256, Outcome::Ok},
      {"HS384", R"({"alg":"HS384","typ":"JWT"})", Algorithm::SHA384, Outcome::Ok},
      {"HS512", R"({"alg":"HS512","typ":"JWT"})", Algorithm::SHA512, Outcome::Ok},
      {"OtherMembersIgnored", R"({"typ":"at+jwt","kid":"k1","alg":"HS256"})", Algorithm::SHA256,
       Outcome::Ok},
      {"SignedWithAnotherHash", R"({"alg":"HS512"})", Algorithm::SHA256, Outcome::Invalid},
      {"None", R"({"alg":"none","typ":"JWT"})", Algorithm::SHA256, Outcome::Invalid},
      {"RS256", R"({"alg":"RS256","typ":"JWT"})", Algorithm::SHA256, Outcome::Invalid},
      {"ES256", R"({"alg":"ES256"})", Algorithm::SHA256, Outcome::Invalid},
      {"LowerCase", R"({"alg":"hs256"})", Algorithm::SHA256, Outcome::Invalid},
      {"TrailingSpace", R"({"alg":"HS256 "})", Algorithm::SHA256, Outcome::Invalid},
      {"Missing", R"({"typ":"JWT"})", Algorithm::SHA256, Outcome::Invalid},
      {"Number", R"({"alg":256})", Algorithm::SHA256, Outcome::Invalid},
      {"Null", R"({"alg":null})", Algorithm::SHA256, Outcome::Invalid},
      {"Array", R"({"alg":["HS256"]})", Algorithm::SHA256, Outcome::Invalid},
      {"HeaderArray", R"(["HS256"])", Algorithm::SHA256, Outcome::Invalid},
      {"HeaderString", R"("HS256")", Algorithm::SHA256, Outcome::Invalid},
      {"HeaderNotJson", R"({alg:HS256})", Algorithm::SHA256, Outcome::Invalid},
      {"HeaderTrailingGarbage", R"({"alg":"HS256"}x)", Algorithm::SHA256, Outcome::Invalid},
      {"HeaderEmpty", "", Algorithm::SHA256, Outcome::Invalid},
  };
  for (const auto& c : cases) {
    const auto r = verifyHMAC(sign(c.header, R"({"user_id":1})", c.signedWith), kKey, kNow);
    EXPECT_EQ(outcomeOf(r), c.outcome) << c.name << ": " << describe(r);
  }
  // "none" comes with an empty signature in practice.
  const std::string unsigned_ =
      base64UrlEncode(R"({"alg":"none"})") + "." + base64UrlEncode(R"({"user_id":1})") + ".";
  EXPECT_EQ(outcomeOf(verifyHMAC(unsigned_, kKey, kNow)), Outcome::Invalid);
}

TEST(JwtVerify, RefusesAnyChangedSignatureOrKey) {
  const std::string token = hs256(R"({"user_id":1})");
  const std::size_t sigStart = token.rfind('.') + 1;
  // A 32-byte signature takes 43 characters, and the loop replaces each in turn, the last one
  // included, although it holds just four bits. 'B' stands in where the character is already 'A',
  // so the text always changes.
  for (std::size_t i = sigStart; i < token.size(); ++i) {
    std::string forged = token;
    forged[i] = forged[i] == 'A' ? 'B' : 'A';
    EXPECT_EQ(outcomeOf(verifyHMAC(forged, kKey, kNow)), Outcome::Invalid) << "position " << i;
  }
  std::string payloadChanged = token;
  // Turns the payload's second character from 'y' into 'x', which is still base64url, so the text
  // decodes but no longer fits the signature.
  payloadChanged[token.find('.') + 2] ^= 1;
  EXPECT_EQ(outcomeOf(verifyHMAC(payloadChanged, kKey, kNow)), Outcome::Invalid);
  EXPECT_EQ(outcomeOf(verifyHMAC(token, "test-secreT", kNow)), Outcome::Invalid);
  // The untouched token passes, so the refusals above come from the changes and not from the token
  // itself.
  EXPECT_EQ(outcomeOf(verifyHMAC(token, kKey, kNow)), Outcome::Ok);
}

// A token is valid while now < exp and from now >= nbf on. Expired is kept for a passed exp; an
// nbf still ahead or a time claim that is not a number gives Invalid.
TEST(JwtVerify, ChecksTimeClaimsWithoutLeeway) {
  struct Case {
    std::string name, payload;
    Outcome outcome;
  };
  // Kept as text so that the cases can paste the numbers into JSON and append ".5" for fractions.
  const std::string now = std::to_string(kNow);
  const std::string past = std::to_string(kNow - 1);
  const std::string future = std::to_string(kNow + 1);
  // Fractions are not cut off: with exp at now + 0.5 the token still holds, and with nbf at now +
  // 0.5 it is not yet valid. An exp beyond int64 must not wrap to a negative time. When exp has
  // passed, a well-formed nbf in the future still gives Expired, but an nbf of the wrong type
  // gives Invalid.
  const Case cases[] = {
      {"NoTimeClaims", R"({"user_id":1})", Outcome::Ok},
      {"ExpNextSecond", R"({"exp":)" + future + "}", Outcome::Ok},
      {"ExpIsNow", R"({"exp":)" + now + "}", Outcome::Expired},
      {"ExpOneSecondPast", R"({"exp":)" + past + "}", Outcome::Expired},
      {"ExpFractionAhead", R"({"exp":)" + now + ".5}", Outcome::Ok},
      {"ExpFractionBehind", R"({"exp":)" + past + ".5}", Outcome::Expired},
      {"ExpExponent", R"({"exp":1.8e9})", Outcome::Ok},
      {"ExpBeyondInt64", R"({"exp":18446744073709551615})", Outcome::Ok},
      {"ExpNegative", R"({"exp":-1})", Outcome::Expired},
      {"ExpString", R"({"exp":")" + future + "\"}", Outcome::Invalid},
      {"ExpNull", R"({"exp":null})", Outcome::Invalid},
      {"ExpBool", R"({"exp":true})", Outcome::Invalid},
      {"NbfIsNow", R"({"nbf":)" + now + "}", Outcome::Ok},
      {"NbfPast", R"({"nbf":)" + past + "}", Outcome::Ok},
      {"NbfNextSecond", R"({"nbf":)" + future + "}", Outcome::Invalid},
      {"NbfFractionAhead", R"({"nbf":)" + now + ".5}", Outcome::Invalid},
      {"NbfString", R"({"nbf":")" + past + "\"}", Outcome::Invalid},
      {"NbfAndExpInWindow", R"({"nbf":)" + past + R"(,"exp":)" + future + "}", Outcome::Ok},
      {"ExpPassedAndNbfAhead", R"({"nbf":)" + future + R"(,"exp":)" + past + "}", Outcome::Expired},
      {"ExpPassedAndBadNbf", R"({"nbf":"x","exp":)" + past + "}", Outcome::Invalid},
      {"OtherClaimsNotExamined", R"({"iat":"never","iss":5,"aud":[],"exp":)" + future + "}",
       Outcome::Ok},
  };
  for (const auto& c : cases) {
    const auto r = verifyHMAC(hs256(c.payload), kKey, kNow);
    EXPECT_EQ(outcomeOf(r), c.outcome) << c.name << ": " << describe(r);
  }
}

// Expiry is only reported for a token the key holder really issued.
TEST(JwtVerify, ExpiredTokenWithBadSignatureIsInvalid) {
  std::string token = hs256(R"({"exp":)" + std::to_string(kNow - 1) + "}");
  // Confirms that the token is reported as Expired while intact, so the Invalid below can only
  // come from the changed signature character.
  ASSERT_EQ(outcomeOf(verifyHMAC(token, kKey, kNow)), Outcome::Expired);
  token[token.rfind('.') + 1] = token[token.rfind('.') + 1] == 'A' ? 'B' : 'A';
  EXPECT_EQ(outcomeOf(verifyHMAC(token, kKey, kNow)), Outcome::Invalid);
}

TEST(JwtVerify, RefusesMalformedText) {
  const std::string good = hs256(R"({"user_id":1})");
  const std::string header = good.substr(0, good.find('.'));
  // The text between the two dots: its length is the distance between them less one.
  const std::string payload = good.substr(good.find('.') + 1, good.rfind('.') - good.find('.') - 1);
  const std::string signature = good.substr(good.rfind('.') + 1);
  struct Case {
    std::string name, token;
  };
  // The first cases damage the text of a good token. Those built with hs256() are signed
  // correctly, so there the payload is at fault: it must be a JSON object, and valid JSON such as
  // an array, a string or a number is refused as well.
  const Case cases[] = {
      {"Empty", ""},
      {"Dots", ".."},
      {"TwoParts", header + "." + payload},
      {"FourParts", good + "." + signature},
      {"TrailingDot", good + "."},
      {"TruncatedByOne", good.substr(0, good.size() - 1)},
      {"TruncatedSignature", good.substr(0, good.size() - 4)},
      {"EmptySignature", header + "." + payload + "."},
      {"PaddedSignature", good + "="},
      {"PaddedPayload", header + "." + payload + "==." + signature},
      {"StandardAlphabet",
       header + "." + payload + "." + signature.substr(0, 5) + "+" + signature.substr(6)},
      {"Whitespace", " " + good},
      {"LineFeed", good + "\n"},
      {"NotBase64", "not a token.at all.!"},
      {"PayloadArray", hs256("[1,2]")},
      {"PayloadString", hs256(R"("user")")},
      {"PayloadNumber", hs256("42")},
      {"PayloadNotJson", hs256("{user_id:1}")},
      {"PayloadEmpty", hs256("")},
      {"PayloadTrailingComma", hs256(R"({"user_id":1,})")},
  };
  for (const auto& c : cases) {
    const auto r = verifyHMAC(c.token, kKey, kNow);
    EXPECT_EQ(outcomeOf(r), Outcome::Invalid) << c.name << ": " << describe(r);
  }
}

TEST(JwtVerify, RefusesTokensOverTheLengthCap) {
  std::string fitting;
  std::string tooLong;
  // Base64 makes the token about 4/3 of the padding long; start a little below the cap.
  for (std::size_t n = kMaxTokenLength * 3 / 4 - 200; tooLong.empty(); ++n) {
    // The size is still that of the full token when the target is chosen, since std::move is a
    // mere cast and the content moves in the assignment.
    std::string token = hs256(R"({"pad":")" + std::string(n, 'x') + "\"}");
    (token.size() <= kMaxTokenLength ? fitting : tooLong) = std::move(token);
  }
  // One more payload byte adds one or two characters (3 bytes take 4, 4 take 6, 5 take 7), so the
  // longest fitting token is at most one short of the cap.
  EXPECT_GE(fitting.size(), kMaxTokenLength - 1);
  EXPECT_EQ(outcomeOf(verifyHMAC(fitting, kKey, kNow)), Outcome::Ok);
  EXPECT_EQ(outcomeOf(verifyHMAC(tooLong, kKey, kNow)), Outcome::Invalid);
}

TEST(JwtVerify, EmptyKeyRefusesEverything) {
  // The signature is correct for the empty key, so the refusal has to come from the key being
  // empty and not from a mismatch.
  const std::string signedWithEmptyKey =
      sign(R"({"alg":"HS256","typ":"JWT"})", R"({"user_id":1})", Algorithm::SHA256, "");
  EXPECT_EQ(outcomeOf(verifyHMAC(signedWithEmptyKey, "", kNow)), Outcome::Invalid);
  EXPECT_EQ(outcomeOf(verifyHMAC(hs256(R"({"user_id":1})"), "", kNow)), Outcome::Invalid);
  const std::string expired = sign(
      R"({"alg":"HS256"})", R"({"exp":)" + std::to_string(kNow - 1) + "}", Algorithm::SHA256, "");
  // Invalid and not Expired: with an empty key the time claims do not decide the outcome.
  EXPECT_EQ(outcomeOf(verifyHMAC(expired, "", kNow)), Outcome::Invalid);
}

}  // namespace
}  // namespace platform::jwt
