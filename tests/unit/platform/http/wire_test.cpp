/*
 * Checks the response head that appendHead writes and which statuses count as having no body. The
 * tests go through serializeHead(), which also verifies that appendHead adds to its buffer instead
 * of replacing it. The version is passed as 11 for HTTP/1.1 and 10 for HTTP/1.0.
 */
#include "platform/http/wire.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace platform::http {
namespace {

std::string serializeHead(const Response& res, std::size_t contentLength, bool withLength,
                          bool keepAlive, int version) {
  // Something already in the buffer stays in front of the head.
  std::string out = "kept";
  appendHead(out, res, contentLength, withLength, keepAlive, version);
  EXPECT_TRUE(out.starts_with("kept")) << out;
  // Drops the four characters of "kept", so callers see the head from its status line on.
  return out.substr(4);
}

TEST(SerializeHead, StatusLineFieldsLengthAndConnection) {
  Response res;
  res.status = 404;
  res.headers.set("Content-Type", "application/json");
  res.headers.add("Set-Cookie", "a=1");
  res.headers.add("Set-Cookie", "b=2");
  const std::string head = serializeHead(res, 27, true, true, 11);
  // The date changes from run to run, so it is matched by shape. regex_match has to cover the
  // whole head, so an extra field, such as Connection, or another order would fail.
  EXPECT_TRUE(std::regex_match(head, std::regex("HTTP/1\\.1 404 Not Found\r\n"
                                                "Content-Type: application/json\r\n"
                                                "Set-Cookie: a=1\r\n"
                                                "Set-Cookie: b=2\r\n"
                                                "Date: [A-Z][a-z]{2}, \\d\\d [A-Z][a-z]{2} \\d{4} "
                                                "\\d\\d:\\d\\d:\\d\\d GMT\r\n"
                                                "Content-Length: 27\r\n\r\n")))
      << head;
}

TEST(SerializeHead, ConnectionFollowsVersionAndKeepAlive) {
  Response res;
  const auto has = [](const std::string& s, const char* needle) {
    return s.find(needle) != std::string::npos;
  };
  // Connection is written where the wish differs from the version's default: 1.1 stays open unless
  // told "close", 1.0 closes unless told "keep-alive".
  EXPECT_TRUE(has(serializeHead(res, 0, true, false, 11), "Connection: close\r\n"));
  EXPECT_FALSE(has(serializeHead(res, 0, true, true, 11), "Connection:"));
  EXPECT_TRUE(has(serializeHead(res, 0, true, true, 10), "HTTP/1.0 200 OK\r\n"));
  EXPECT_TRUE(has(serializeHead(res, 0, true, true, 10), "Connection: keep-alive\r\n"));
  EXPECT_FALSE(has(serializeHead(res, 0, true, false, 10), "Connection:"));
  res.status = 304;
  // With withLength false the field is left out altogether, not written as 0.
  EXPECT_FALSE(has(serializeHead(res, 0, false, true, 11), "Content-Length"));
  EXPECT_TRUE(isBodylessStatus(304));
  EXPECT_TRUE(isBodylessStatus(204));
  EXPECT_TRUE(isBodylessStatus(101));
  EXPECT_FALSE(isBodylessStatus(200));
}

}  // namespace
}  // namespace platform::http
