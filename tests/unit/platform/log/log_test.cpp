/*
 * Pins the text of two kinds of log record: a plain line behind a fixed-width timestamp, and an
 * ERROR record whose fields follow the message as key=value pairs.
 */
#include "platform/log/log.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

namespace platform::log {
namespace {

TEST(LogFormat, PrefixIsLocalDateAndTime) {
  EXPECT_TRUE(
      std::regex_match(timestampPrefix(0), std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )")));
  // The prefix takes 20 characters, 10 for the date, 8 for the time and 2 spaces, so substr(20)
  // leaves only the message in whichever time zone the test runs.
  const std::string line = formatLine(0, "hello");
  EXPECT_EQ(line.substr(20), "hello\n");
  // A message that already ends a line gets no second line feed.
  EXPECT_EQ(formatLine(0, "Version: x\n").substr(20), "Version: x\n");
}

TEST(LogFormat, ErrorRecordQuotesValuesThatNeedIt) {
  EXPECT_EQ(formatErrorRecord("not possible to load env: open .env: no such file", {}),
            "ERROR not possible to load env: open .env: no such file");
  EXPECT_EQ(formatErrorRecord("msg", {{"error", "failed to connect: refused"}}),
            "ERROR msg error=\"failed to connect: refused\"");
  EXPECT_EQ(formatErrorRecord("msg", {{"k", "plain"}}), "ERROR msg k=plain");
  // Quotes and line feeds inside a value are escaped, which keeps the record on one line.
  EXPECT_EQ(formatErrorRecord("msg", {{"k", "a\"b\n"}}), "ERROR msg k=\"a\\\"b\\n\"");
  EXPECT_EQ(formatErrorRecord("msg", {{"k", ""}}), "ERROR msg k=\"\"");
}

}  // namespace
}  // namespace platform::log
