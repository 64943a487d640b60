/*
 * Checks the request log at two levels. The first tests format single entries and compare columns,
 * padding and colours without any input or output. The last one runs a whole App with recovery and
 * logging in place, sends standard output to a temporary file, and looks for the request lines
 * there. It changes the file descriptor of the entire process, so the order of flushing,
 * redirecting and restoring matters.
 */
#include "app/delivery/middleware/logger.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "app/delivery/middleware/recover.hpp"
#include "platform/http/app.hpp"
#include "platform/http/context.hpp"
#include "platform/log/stdout_buffer.hpp"

namespace middleware {
namespace {

TEST(RequestLogLine, ColumnsAndPadding) {
  const LogEntry e{"09:05:07", 200, std::chrono::microseconds(850), "127.0.0.1", "GET",
                   "/health",  ""};
  // The number sets the width of the path column and the flag turns colours off. With no error
  // text the line ends after the padded path, without another bar.
  EXPECT_EQ(formatLogLine(e, 19, false),
            "09:05:07 | 200 |         850µs |       127.0.0.1 | GET     | /health             \n");
}

TEST(RequestLogLine, ErrorTextFollowsThePath) {
  // The duration picks its unit and keeps every digit: 1234567 ns is written as 1.234567ms.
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
  // The padding lies inside the colour codes, so the escape characters do not count towards the
  // column's width.
  EXPECT_NE(line.find("\x1b[32mPOST   \x1b[0m"), std::string::npos);
  EXPECT_NE(line.find("\x1b[31mNot Found\x1b[0m"), std::string::npos);
  const LogEntry other{"00:00:00", 500, std::chrono::seconds(0), "::1", "TRACE", "/x", ""};
  const std::string plain = formatLogLine(other, 15, true);
  EXPECT_NE(plain.find("\x1b[31m500"), std::string::npos);
  // TRACE gets no colour, so its padded name stands directly between the bars.
  EXPECT_NE(plain.find("| TRACE   |"), std::string::npos);
}

TEST(RequestLogLine, StatusTakesThreeColumnsOrMore) {
  const std::pair<int, std::string_view> cases[] = {
      {0, "  0"}, {99, " 99"}, {200, "200"}, {1000, "1000"}, {-1, " -1"}};
  for (const auto& [status, column] : cases) {
    const LogEntry e{"00:00:00", status, std::chrono::nanoseconds(0), "::1", "GET", "/", ""};
    // The time and its separator take 8 + 3 = 11 characters, so the status starts at index 11. The
    // two extra characters take in the blank and the bar, which shows that the column ends there.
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

// The recovery sits outside the request log, as the server registers them: a handler that
// throws is answered 500 by the error handler, but no request line is written for it, while the
// request after it is logged as usual.
TEST(RequestLogWithRecovery, AThrowingHandlerIsAnswered500WithoutARequestLine) {
  // Both buffers are emptied first, or output from earlier tests would land in the file.
  platform::log::flushStdout();
  std::fflush(stdout);
  // The process id keeps test processes running at the same time from sharing a file.
  const std::string path = testing::TempDir() + "logger_recover_test_" + std::to_string(::getpid());
  const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  const int saved = ::dup(STDOUT_FILENO);
  ASSERT_GE(::dup2(fd, STDOUT_FILENO), 0);
  ::close(fd);

  platform::http::App app([](platform::http::Context& ctx, const platform::Error& err) {
    // An error that carries no HTTP status reports 0 here and is answered as 500.
    ctx.response().status = err.httpStatus() != 0 ? err.httpStatus() : 500;
    ctx.response().body = err.text();
    return platform::okStatus();
  });
  auto root = app.group("");
  // What is registered first runs outermost, so the exception leaves Logger before Recover catches
  // it, and Logger never gets to write its line.
  root.use(Recover());
  root.use(Logger(app.router()));
  app.router().add(
      platform::http::Method::Get, "/thrower",
      [](platform::http::Context&) -> platform::Status { throw std::runtime_error("boom"); });
  app.router().add(platform::http::Method::Get, "/quiet", [](platform::http::Context& ctx) {
    ctx.response().body = "ok";
    return platform::okStatus();
  });
  const auto serve = [&app](const std::string& target) {
    platform::http::Request req;
    req.method = "GET";
    req.target = target;
    req.path = target;
    req.remoteAddr = "127.0.0.1";
    platform::http::Response res;
    app.serve(req, res);
    return res;
  };
  const platform::http::Response thrown = serve("/thrower");
  const platform::http::Response quiet = serve("/quiet");

  // The buffered lines must go out while standard output still points at the file. Restoring it
  // before the checks sends their failure messages to the usual place.
  platform::log::flushStdout();
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  std::ifstream in(path);
  std::stringstream written;
  written << in.rdbuf();
  std::remove(path.c_str());

  EXPECT_EQ(thrown.status, 500);
  EXPECT_EQ(thrown.body, "boom");
  EXPECT_EQ(quiet.status, 200);
  EXPECT_EQ(written.str().find("/thrower"), std::string::npos) << written.str();
  EXPECT_NE(written.str().find("/quiet"), std::string::npos) << written.str();
}

}  // namespace
}  // namespace middleware
