/*
 * Checks the encoders, SHA-256, HMAC, the constant-time comparison and the random token source
 * against known answers and against each other. Base64url is tested in both directions, while
 * standard base64 is only encoded. Digests are compared either as lower-case hex or, for the HMAC
 * table, as raw bytes that fromHex builds from the expected hex.
 */
#include "platform/crypto/crypto.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace platform::crypto {
namespace {

// Turns hex text into raw bytes, two digits at a time: "b034" becomes the bytes 0xb0 and 0x34. An
// odd last digit is dropped, because the loop needs a full pair.
std::string fromHex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

TEST(CryptoBase64Url, RoundTripsEveryLengthAndByte) {
  std::string all;
  for (int b = 0; b < 256; ++b)
    all.push_back(static_cast<char>(b));
  // Suffixes of 0 to 256 bytes cover the three possible tail lengths (n mod 3) and, at n = 256,
  // every byte value. Cutting from the end puts high bytes into the short inputs too: n = 1 is the
  // byte 0xff, which encodes to "_w" and so already uses the URL alphabet.
  for (std::size_t n = 0; n <= all.size(); ++n) {
    const std::string data = all.substr(all.size() - n);
    const std::string text = base64UrlEncode(data);
    EXPECT_EQ(text.find_first_of("=+/"), std::string::npos) << n;
    const auto back = base64UrlDecode(text);
    // Stops the test before the dereference below if decoding failed.
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(*back, data) << text;
  }
}

TEST(CryptoBase64Url, EncodesKnownValuesUnpadded) {
  struct Case {
    std::string data, text;
  };
  // The last but one case reaches both characters that differ from standard base64: 0xfb 0xff
  // splits into the six-bit groups 62, 63 and, filled up with two zero bits, 60, which are '-',
  // '_' and '8'.
  const Case cases[] = {
      {"", ""},
      {"f", "Zg"},
      {"fo", "Zm8"},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg"},
      {"fooba", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff", "-_8"},
      {R"({"alg":"HS256","typ":"JWT"})", "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64UrlEncode(c.data), c.text);
    EXPECT_EQ(base64UrlDecode(c.text), c.data) << c.text;
  }
}

TEST(CryptoBase64Url, RefusesAllButTheCanonicalForm) {
  // Each byte string has one accepted text, so two different texts cannot decode to the same
  // bytes. For "Zh" the groups are 25 and 33, in bits 011001 100001: the first eight make 'f' and
  // the remaining 0001 is not zero. The last case passes its length, since the NUL would otherwise
  // end the string.
  const std::string cases[] = {
      "Zg==",        // padding
      "Zg=",         // partial padding
      "Zm8=",        // padding on a three-character tail
      "+/8",         // standard alphabet
      "Zm9v\n",      // line feed
      "Zm 9v",       // space
      "\tZm9v",      // tab
      "Z",           // one character cannot hold a byte
      "Zm9vY",       // neither can five
      "Zh",          // the trailing four bits must be zero ("Zg" is the only form of "f")
      "Zm9",         // the trailing two bits must be zero ("Zm8" is the only form of "fo")
      "Zm9v.",       // separator
      "Zm\xc3\xa9",  // non-ASCII
      std::string("Zm\0v", 4),
  };
  for (const auto& text : cases) {
    EXPECT_FALSE(base64UrlDecode(text).has_value()) << text;
  }
}

TEST(CryptoBase64, EncodesStandardPaddedForm) {
  struct Case {
    std::string data, text;
  };
  // Here 0xfb 0xff gives '+' and '/' where the URL form has '-' and '_', and one '=' fills the
  // group of four. The credentials case passes its length of 10 so that both NUL bytes are kept.
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff", "+/8="},
      {std::string("\0user\0pass", 10), "AHVzZXIAcGFzcw=="},
  };
  for (const auto& c : cases)
    EXPECT_EQ(base64Encode(c.data), c.text) << c.text;
}

TEST(CryptoSha256, MatchesPublishedDigests) {
  // Hashing no bytes at all is valid and has a digest of its own.
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// RFC 4231 test cases 1, 2, 3, 6 and 7, for each of the three hash functions.
TEST(CryptoHmac, MatchesRfc4231Vectors) {
  struct Case {
    // The three digests are hex text; the name only labels a failure.
    std::string name, key, data, sha256, sha384, sha512;
  };
  // 131 bytes exceed the block size of all three functions (64 bytes for SHA-256, 128 for the
  // other two), so HMAC has to hash the key first.
  const std::string longKey(131, '\xaa');
  const Case cases[] = {
      {"1", std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7",
       "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59cfaea9ea9076ede7f4af152e8b2f"
       "a9cb6",
       "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea"
       "3f4e4be9d914eeb61f1702e696c203a126854"},
      {"2", "Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
       "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab"
       "21649",
       "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f"
       "0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
      {"3", std::string(20, '\xaa'), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe",
       "88062608d3e6ad8a0aa2ace014c8a86f0aa635d947ac9febe83ef4e55966144b2a5ab39dc13814b94e3ab6e101a"
       "34f27",
       "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39bf3e848279a722c806b485a47e6"
       "7c807b946a337bee8942674278859e13292fb"},
      {"6", longKey, "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54",
       "4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c60c2ef6ab4030fe8296248df163f"
       "44952",
       "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6"
       "a1e5295e64f73f63f0aec8b915a985d786598"},
      {"7", longKey,
       "This is a test using a larger than block-size key and a larger than block-size data. The "
       "key needs to be hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2",
       "6617178e941f020d351e2f254e8fd32c602420feb0b8fb9adccebb82461e99c5a678cc31e799176d3860e6110c4"
       "6523e",
       "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944b6022cac3c4982b10d5eeb55c3e"
       "4de15134676fb6de0446065c97440fa8c6a58"},
  };
  for (const auto& c : cases) {
    // hmac returns raw bytes, so the expected hex is converted before comparing.
    EXPECT_EQ(hmac(Algorithm::SHA256, c.key, c.data), fromHex(c.sha256)) << "case " << c.name;
    EXPECT_EQ(hmac(Algorithm::SHA384, c.key, c.data), fromHex(c.sha384)) << "case " << c.name;
    EXPECT_EQ(hmac(Algorithm::SHA512, c.key, c.data), fromHex(c.sha512)) << "case " << c.name;
  }
  // Sizes are in bytes, not bits or hex digits: 256 / 8 = 32.
  EXPECT_EQ(digestSize(Algorithm::SHA256), 32U);
  EXPECT_EQ(digestSize(Algorithm::SHA384), 48U);
  EXPECT_EQ(digestSize(Algorithm::SHA512), 64U);
}

// An empty key is a key of zero bytes, not an error and not some default key.
TEST(CryptoHmac, EmptyKeyAndDataAreZeroBytes) {
  EXPECT_EQ(hexEncode(hmac(Algorithm::SHA256, "", "")),
            "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

TEST(CryptoConstantTimeEquals, ComparesContentAndLength) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  // The unequal pairs differ in the first byte, in the last, in length, or after a NUL. A
  // comparison that stops at a NUL or compares just the shorter length would fail this table.
  const Case cases[] = {
      {"", "", true},
      {"abc", "abc", true},
      {"abc", "abd", false},
      {"abc", "ab", false},
      {"", "a", false},
      {"xbc", "abc", false},
      {std::string("a\0b", 3), std::string("a\0c", 3), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(constantTimeEquals(c.a, c.b), c.equal) << c.a << "|" << c.b;
}

TEST(CryptoRandomHex, GivesFreshLowerCaseHexOfTwiceTheLength) {
  // A set drops duplicates, so a size of 16 at the end proves that all 16 tokens differ. With 32
  // random bytes each, a chance repeat is out of practical reach.
  std::set<std::string> seen;
  for (int i = 0; i < 16; ++i) {
    // The argument counts bytes, and each byte becomes two digits, hence 64 characters.
    auto token = randomHex(32);
    ASSERT_TRUE(token.ok()) << token.error().text();
    EXPECT_EQ(token->size(), 64U);
    EXPECT_EQ(token->find_first_not_of("0123456789abcdef"), std::string::npos) << *token;
    seen.insert(*token);
  }
  EXPECT_EQ(seen.size(), 16U);
  // Zero bytes is a valid request that succeeds with empty text, not an error.
  auto empty = randomHex(0);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, "");
}

}  // namespace
}  // namespace platform::crypto
