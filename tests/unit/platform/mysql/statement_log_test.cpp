/*
 * Checks three text conversions around MySQL: the one-line record of a statement, the typed
 * reading of column values that arrive as text, and the removal of values from server messages.
 * All inputs are literals, so no server is needed.
 */
#include <gtest/gtest.h>

#include "platform/mysql/pool.hpp"

namespace platform::mysql {
namespace {

TEST(StatementLog, OneLineWithPlaceholdersAndRows) {
  // Each line feed with its indentation shrinks to one space, and 1234 microseconds print as
  // 1.234ms.
  EXPECT_EQ(formatStatementLog("app/langs/langs_repo.cpp:42", "record not found",
                               std::chrono::microseconds(1234), 0,
                               "SELECT id\n  FROM orvane_language\n WHERE id = ?"),
            "app/langs/langs_repo.cpp:42 record not found [1.234ms] [rows:0] SELECT id FROM "
            "orvane_language WHERE id = ?");
  // 500 ns are 0.0005 ms, which three decimals round up to 0.001. An unknown row count prints as
  // "-", distinct from the 0 above.
  EXPECT_EQ(formatStatementLog("x.cpp:1", "Error 1146 (42S02): Table 'a.b' doesn't exist",
                               std::chrono::nanoseconds(500), std::nullopt, "SELECT 1"),
            "x.cpp:1 Error 1146 (42S02): Table 'a.b' doesn't exist [0.001ms] [rows:-] SELECT 1");
}

TEST(RowConversions, TextToTypedValues) {
  // The first value is 2^64 - 1, which a signed 64-bit parse could not hold.
  const Row row({std::string("18446744073709551615"), std::string("-5"), std::string("1"),
                 std::string("0"), std::nullopt, std::string("2026-01-02 03:04:05.250000")});
  EXPECT_EQ(row.u64(0), 18446744073709551615ULL);
  EXPECT_EQ(row.i64(1), -5);
  EXPECT_TRUE(row.boolean(2));
  EXPECT_FALSE(row.boolean(3));
  EXPECT_TRUE(row.isNull(4));
  // NULL reads as false and as empty text, so only isNull tells it from a stored 0 or "".
  EXPECT_FALSE(row.boolean(4));
  EXPECT_EQ(row.str(4), "");
  ASSERT_TRUE(row.time(5).has_value());
  EXPECT_EQ(formatLocalDateTime(*row.time(5)), "2026-01-02 03:04:05.250000");
}

}  // namespace
}  // namespace platform::mysql

namespace platform::mysql {
namespace {

// A value may itself contain quotes: in the second case it is `a' for key 'x`, so redaction must
// run to the last ` for key`, not to the next quote. A value without a closing quote is dropped up
// to the end of the message. Quoted column and key names stay.
TEST(ServerMessages, QuotedValuesAreRedactedNamesStay) {
  const struct {
    const char* message;
    const char* want;
  } cases[] = {
      {"Duplicate entry 'ola@example.com' for key 'email'", "Duplicate entry '?' for key 'email'"},
      {"Duplicate entry 'a' for key 'x' for key 'email'", "Duplicate entry '?' for key 'email'"},
      {"Incorrect string value: '\\xBF'@x' for column `brevando`.`orvane_customers`.`email` at "
       "row 1",
       "Incorrect string value: '?' for column `brevando`.`orvane_customers`.`email` at row 1"},
      {"Truncated incorrect DOUBLE value: 'abc'", "Truncated incorrect DOUBLE value: '?'"},
      {"Incorrect datetime value: 'secret", "Incorrect datetime value: '?"},
      {"Data too long for column 'meta_title' at row 1",
       "Data too long for column 'meta_title' at row 1"},
      {"Lost connection to server during query", "Lost connection to server during query"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(redactServerMessage(c.message), c.want);
  }
}

}  // namespace
}  // namespace platform::mysql
