/*
 * Checks three independent groups of helpers for static files: request paths to clean paths, file
 * names to content types, and HTTP dates to and from Unix seconds. For paths and dates, nullopt
 * means that the input was refused.
 */
#include "platform/http/static_files.hpp"

#include <gtest/gtest.h>

namespace platform::http {
namespace {

TEST(CleanStaticPath, NormalisesAndNeverClimbsAboveTheRoot) {
  struct Case {
    const char* raw;
    std::optional<std::string> clean;
  };
  // Decoding is repeated, so nested escapes still show their dots: "%25252e" becomes "%252e", then
  // "%2e", then ".". A raw backslash counts as a separator, but one that appears through decoding
  // refuses the path, as do a broken escape and a NUL.
  const Case cases[] = {
      {"/", "/"},
      {"", "/"},
      {"/a/b.txt", "/a/b.txt"},
      {"//a///b/./c", "/a/b/c"},
      {"/a/../b", "/b"},
      {"/../../etc/passwd", "/etc/passwd"},
      {R"(/..\..\etc\passwd)", "/etc/passwd"},
      {"/%2e%2e/%2e%2e/secret", "/secret"},
      {"/%252e%252e/%252e%252e/secret", "/secret"},
      {"/%25252e%25252e/x", "/x"},
      {"/a%2fb", "/a/b"},
      {"/with%20space.txt", "/with space.txt"},
      {"/bad%zz", std::nullopt},
      {"/bad%2", std::nullopt},
      {"/100%", std::nullopt},
      {"/nul%00byte", std::nullopt},
      {"/back%5cslash", std::nullopt},
      {"/double%255cslash", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cleanStaticPath(c.raw), c.clean) << c.raw;
  }
}

TEST(ContentTypeFor, ByExtensionIgnoringCase) {
  EXPECT_EQ(contentTypeFor("index.html"), "text/html; charset=utf-8");
  // The dot in the directory name must not be mistaken for the start of the extension.
  EXPECT_EQ(contentTypeFor("dir.v2/APP.JS"), "text/javascript; charset=utf-8");
  EXPECT_EQ(contentTypeFor("img/favicon.ico"), "image/x-icon");
  EXPECT_EQ(contentTypeFor("noext"), "application/octet-stream");
  EXPECT_EQ(contentTypeFor("a.unknownext"), "application/octet-stream");
}

TEST(HttpDate, FormatsAndParsesAllThreeForms) {
  EXPECT_EQ(formatHttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(parseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
  // The two-digit year 94 is read as 1994.
  EXPECT_EQ(parseHttpDate("Sunday, 06-Nov-94 08:49:37 GMT"), 784111777);
  EXPECT_EQ(parseHttpDate("Sun Nov  6 08:49:37 1994"), 784111777);
  EXPECT_EQ(parseHttpDate("yesterday"), std::nullopt);
  EXPECT_EQ(parseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT trailing"), std::nullopt);
}

}  // namespace
}  // namespace platform::http
