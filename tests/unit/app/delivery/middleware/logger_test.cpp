#include "app/delivery/middleware/logger.hpp"

#include <gtest/gtest.h>

namespace middleware {
namespace {

TEST(RequestLogLine, ColumnsAndPadding) {
  const LogEntry e{"09:05:07", 200, std::chrono::microseconds(850), "127.0.0.1", "GET",
                   "/health",  ""};
  EXPECT_EQ(formatLogLine(e, 19, false),
            "09:05:07 | 200 |         850µs |       127.0.0.1 | GET     | /health             \n");
}

TEST(RequestLogLine, ErrorTextFollowsThePath) {
  const LogEntry e{"23:59:59",          405,      std::chrono::nanoseconds(1'234'567),
                   "10.0.0.2",          "DELETE", "/health",
                   "Method Not Allowed"};
  EXPECT_EQ(
      formatLogLine(e, 15, false),
      "23:59:59 | 405 |    1.234567ms |        10.0.0.2 | DELETE  | /health          | Method Not "
      "Allowed\n");
}

TEST(RequestLogLine, ColoursStatusMethodAndError) {
  const LogEntry e{"00:00:00", 404, std::chrono::seconds(2), "::1", "POST", "/x", "Not Found"};
  const std::string line = formatLogLine(e, 15, true);
  EXPECT_NE(line.find("\x1b[33m404\x1b[0m"), std::string::npos);
  EXPECT_NE(line.find("\x1b[32mPOST   \x1b[0m"), std::string::npos);
  EXPECT_NE(line.find("\x1b[31mNot Found\x1b[0m"), std::string::npos);
  const LogEntry other{"00:00:00", 500, std::chrono::seconds(0), "::1", "TRACE", "/x", ""};
  const std::string plain = formatLogLine(other, 15, true);
  EXPECT_NE(plain.find("\x1b[31m500"), std::string::npos);
  EXPECT_NE(plain.find("| TRACE   |"), std::string::npos);
}

TEST(RequestLogLine, StatusTakesThreeColumnsOrMore) {
  const std::pair<int, std::string_view> cases[] = {
      {0, "  0"}, {99, " 99"}, {200, "200"}, {1000, "1000"}, {-1, " -1"}};
  for (const auto& [status, column] : cases) {
    const LogEntry e{"00:00:00", status, std::chrono::nanoseconds(0), "::1", "GET", "/", ""};
    EXPECT_EQ(formatLogLine(e, 15, false).substr(11, column.size() + 2), std::string(column) + " |")
        << status;
  }
}

TEST(RequestLogLine, AppendingKeepsWhatTheBufferHeld) {
  const LogEntry e{"09:05:07", 200, std::chrono::microseconds(850), "127.0.0.1", "GET", "/", ""};
  std::string buffer = "earlier\n";
  appendLogLine(buffer, e, 15, false);
  EXPECT_EQ(buffer, "earlier\n" + formatLogLine(e, 15, false));
}

}  // namespace
}  // namespace middleware
