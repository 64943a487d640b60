#include "platform/crypto/bcrypt.hpp"

#include <gtest/gtest.h>

#include <string>

namespace platform::crypto {
namespace {

// The lowest cost keeps the tests fast; the default cost has its own test.
constexpr int kFastCost = 4;

TEST(Bcrypt, DefaultHashHasThe2aCost10FormAndVerifies) {
  auto hash = bcryptHash("Correct horse 1");
  ASSERT_TRUE(hash.ok()) << hash.error().text();
  EXPECT_EQ(hash->rfind("$2a$10$", 0), 0U) << *hash;
  EXPECT_EQ(hash->size(), 60U);
  EXPECT_TRUE(bcryptVerify("Correct horse 1", *hash));
  EXPECT_FALSE(bcryptVerify("Correct horse 2", *hash));
}

TEST(Bcrypt, EveryHashGetsAFreshSalt) {
  auto a = bcryptHash("same password", kFastCost);
  auto b = bcryptHash("same password", kFastCost);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(bcryptVerify("same password", *a));
  EXPECT_TRUE(bcryptVerify("same password", *b));
}

// Published crypt_blowfish / OpenBSD vectors; the version letter does not change the result for
// ASCII passwords, so $2b$ and $2y$ forms of the same hash verify as well.
TEST(Bcrypt, VerifiesPublishedVectors) {
  struct Case {
    std::string password, hash;
  };
  const Case cases[] = {
      {"U*U", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"},
      {"U*U*", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.VGOzA784oUp/Z0DY336zx7pLYAy0lwK"},
      {"U*U*U", "$2a$05$XXXXXXXXXXXXXXXXXXXXXOAcXxm9kjPGEMsLznoKqmqw7tc8WCx4a"},
      {"", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.7uG0VCzI2bS7j6ymqJi9CdcdxiRTWNy"},
      {"U*U", "$2b$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"},
      {"U*U", "$2y$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(bcryptVerify(c.password, c.hash)) << c.hash;
    EXPECT_FALSE(bcryptVerify(c.password + "x", c.hash)) << c.hash;
  }
}

TEST(Bcrypt, StoredValuesThatAreNotBcryptHashesNeverMatch) {
  const std::string good = "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW";
  const std::string cases[] = {
      "",
      "U*U",
      good.substr(0, 59),
      good + "W",
      "$2x$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW",  // buggy-era variant
      "$2$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeWW",
      "$2a$03$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW",  // cost below 4
      "$2a$32$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW",  // cost above 31
      "$2a$5$$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW",
      "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOe*",
      "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeX",  // wrong checksum
      // Real MD5-crypt and SHA-512-crypt hashes of "U*U": crypt itself would accept them.
      "$1$saltsalt$eCO9Xe85XuPs3sRCW8ErV1",
      ("$6$salt$NHp.XRVPAH/NM0bUdfiy5/fsNSRHTp2rzsEVlOb5Q4Rh7LA/"
       "y1Xr1CYlpAvs2PQirqUXltCtx6bpy6uJlIqwB."),
  };
  for (const auto& stored : cases) {
    EXPECT_FALSE(bcryptVerify("U*U", stored)) << stored;
    EXPECT_FALSE(bcryptVerify("", stored)) << stored;
  }
}

TEST(Bcrypt, PasswordsUpTo72BytesHashAndLongerOnesAreRefused) {
  const std::string max(72, 'p');
  auto hash = bcryptHash(max, kFastCost);
  ASSERT_TRUE(hash.ok()) << hash.error().text();
  EXPECT_TRUE(bcryptVerify(max, *hash));
  // bcrypt would ignore the 73rd byte and accept; refusing keeps hashing and checking alike.
  EXPECT_FALSE(bcryptVerify(max + "p", *hash));

  auto tooLong = bcryptHash(max + "p", kFastCost);
  ASSERT_FALSE(tooLong.ok());
  EXPECT_NE(tooLong.error().text().find("72 bytes"), std::string::npos) << tooLong.error().text();
}

// crypt takes a C string: "abc\0def" would be hashed, and then checked, as "abc".
TEST(Bcrypt, PasswordsWithANulByteAreRefused) {
  const std::string withNul("abc\0def", 7);
  auto hash = bcryptHash(withNul, kFastCost);
  ASSERT_FALSE(hash.ok());
  EXPECT_NE(hash.error().text().find("NUL"), std::string::npos) << hash.error().text();

  auto plain = bcryptHash("abc", kFastCost);
  ASSERT_TRUE(plain.ok());
  EXPECT_FALSE(bcryptVerify(withNul, *plain));
}

TEST(Bcrypt, CostOutsideTheSupportedRangeIsRefused) {
  EXPECT_FALSE(bcryptHash("pw", 3).ok());
  EXPECT_FALSE(bcryptHash("pw", 32).ok());
  auto lowest = bcryptHash("pw", 4);
  ASSERT_TRUE(lowest.ok());
  EXPECT_EQ(lowest->rfind("$2a$04$", 0), 0U);
}

}  // namespace
}  // namespace platform::crypto
