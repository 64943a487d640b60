/*
 * Covers the token check, the header container and the reset of whole messages. Lookups ignore
 * letter case while iteration keeps the order of insertion, so several tests compare the complete
 * list of fields and not just single values. Much of the rest concerns reuse: containers, requests
 * and responses are emptied and filled again, and nothing from before may show. Small body buffers
 * survive a reset, large ones are released.
 */
#include "platform/http/headers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/message.hpp"

namespace platform::http {
namespace {

TEST(IsToken, TakesExactlyTheTokenCharacters) {
  // Every byte: letters, digits and the fifteen marks of RFC 9110 are token characters, nothing
  // else (no separators, blanks, controls, DEL or bytes of UTF-8 sequences).
  const std::string_view marks = "!#$%&'*+-.^_`|~";
  for (int b = 0; b < 256; ++b) {
    // Where char is signed, bytes from 128 up become negative here. They fall outside the three
    // ranges and are not among the marks, so they are expected to be refused.
    const char c = static_cast<char>(b);
    const bool expected = (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') ||
                          (b >= 'A' && b <= 'Z') || marks.find(c) != std::string_view::npos;
    EXPECT_EQ(isTokenChar(c), expected) << b;
    // The view covers a single byte with no terminator after it, so isToken has to go by the
    // length. This also lets byte 0 be tested like the others.
    EXPECT_EQ(isToken(std::string_view(&c, 1)), expected) << b;
  }
  const struct {
    std::string_view text;
    bool token;
  } cases[] = {
      {"", false},    {"Content-Type", true}, {"form-data", true}, {"chunked ", false},
      {"a:b", false}, {"x(y)", false},        {"\"q\"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isToken(c.text), c.token) << '"' << c.text << '"';
  }
}

// Copies the fields into plain pairs, so that one comparison checks names, spelling, values and
// order together.
std::vector<std::pair<std::string, std::string>> fields(const Headers& h) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& f : h)
    out.emplace_back(f.name, f.value);
  return out;
}

using Fields = std::vector<std::pair<std::string, std::string>>;

TEST(Headers, SetReplacesTheFirstAndDropsLaterValuesKeepingOrder) {
  Headers h;
  h.add("Set-Cookie", "a=1");
  h.add("Vary", "Origin");
  h.add("set-cookie", "b=2");
  h.add("X-Other", "x");
  // The first match keeps its place and its spelling "Set-Cookie" and takes the new value; the
  // later "set-cookie" goes away, which leaves three fields.
  h.set("SET-COOKIE", "c=3");
  EXPECT_EQ(fields(h), (Fields{{"Set-Cookie", "c=3"}, {"Vary", "Origin"}, {"X-Other", "x"}}));
  // No field has this name yet, so set appends one and the size goes from 3 to 4.
  h.set("Content-Type", "text/plain");
  EXPECT_EQ(h.size(), 4U);
  EXPECT_EQ(h.get("content-type"), "text/plain");
}

TEST(Headers, RemoveDropsEveryValueOfTheNameOnly) {
  Headers h;
  h.add("A", "1");
  h.add("B", "2");
  h.add("a", "3");
  h.add("C", "4");
  h.remove("A");
  EXPECT_EQ(fields(h), (Fields{{"B", "2"}, {"C", "4"}}));
  EXPECT_FALSE(h.has("a"));
}

// A container emptied and filled again (one per connection, reused for each request) shows only
// the fields added since, never one of an earlier request, whatever mix of fields came before.
TEST(Headers, ClearedContainerShowsOnlyTheNewFields) {
  Headers h;
  // Twelve long values leave plenty of old content behind, more than the few fields added after
  // the clear would overwrite.
  for (int i = 0; i < 12; ++i)
    h.add("X-Earlier-" + std::to_string(i), std::string(100, 'e'));
  h.clear();
  EXPECT_EQ(h.size(), 0U);
  EXPECT_EQ(h.begin(), h.end());
  EXPECT_FALSE(h.get("X-Earlier-0").has_value());

  h.add("Host", "example.test");
  h.set("Accept", "*/*");
  EXPECT_EQ(fields(h), (Fields{{"Host", "example.test"}, {"Accept", "*/*"}}));
  EXPECT_FALSE(h.has("X-Earlier-1"));

  // Removing a field and adding another after a clear must not bring an earlier entry back into
  // view.
  h.remove("Host");
  h.add("Cookie", "k=v");
  EXPECT_EQ(fields(h), (Fields{{"Accept", "*/*"}, {"Cookie", "k=v"}}));
  h.clear();
  h.set("Only", "one");
  EXPECT_EQ(fields(h), (Fields{{"Only", "one"}}));
}

TEST(Headers, ValuesMayComeFromTheContainerItself) {
  Headers h;
  h.add("A", "first value, long enough to live outside the string");
  h.add("B", "b");
  // The new value is read from the container being changed. Overwriting B here, or growing the
  // storage in the add below, must not spoil the text before it has been copied.
  h.set("B", *h.get("A"));
  h.add("C", *h.get("B"));
  EXPECT_EQ(h.get("C"), "first value, long enough to live outside the string");
}

TEST(MessageReset, ResponseStartsOverAndGivesBackLargeBodies) {
  Response res;
  res.status = 404;
  res.headers.set("Content-Type", "text/plain");
  // One byte over the limit is enough that reset may not keep this buffer; the capacity check
  // below depends on it.
  res.body.assign(kKeptBodyCapacity + 1, 'x');
  res.sharedBody = std::make_shared<const std::string>("shared");
  res.sharedBodyFd = 3;
  res.bodyTail = "tail";
  res.filePath = "/file";
  res.reset();
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.headers.size(), 0U);
  EXPECT_TRUE(res.body.empty());
  EXPECT_LE(res.body.capacity(), kKeptBodyCapacity);
  EXPECT_EQ(res.sharedBody, nullptr);
  EXPECT_EQ(res.sharedBodyFd, -1);
  EXPECT_TRUE(res.bodyTail.empty());
  EXPECT_TRUE(res.filePath.empty());

  // A body of 1000 bytes is within the limit, so reset empties it but keeps the allocation for the
  // next message.
  res.body.assign(1000, 'y');
  const size_t kept = res.body.capacity();
  res.reset();
  EXPECT_TRUE(res.body.empty());
  EXPECT_EQ(res.body.capacity(), kept);
}

TEST(MessageReset, RequestStartsOver) {
  Request req;
  req.method = "POST";
  req.target = "/a?b";
  req.path = "/a";
  req.query = "b";
  req.headers.add("Authorization", "Bearer t");
  req.body.assign(kKeptBodyCapacity * 2, 'z');
  req.remoteAddr = "127.0.0.1";
  req.reset();
  EXPECT_TRUE(req.method.empty() && req.target.empty() && req.path.empty() && req.query.empty());
  EXPECT_FALSE(req.headers.has("Authorization"));
  EXPECT_TRUE(req.body.empty());
  EXPECT_LE(req.body.capacity(), kKeptBodyCapacity);
  EXPECT_TRUE(req.remoteAddr.empty());
}

}  // namespace
}  // namespace platform::http
