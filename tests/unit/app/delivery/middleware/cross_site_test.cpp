/*
 * Checks the rules that decide whether a request sent by a browser may change state. One function
 * reduces an address to its origin, one weighs the request's headers against the site's own origin
 * and the host it was sent to, and one tells which methods and paths need such a check. Each test
 * walks a table of inputs with the expected answer, so a new rule is best added as a row.
 */
#include "app/delivery/middleware/cross_site.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace middleware {
namespace {

using platform::http::Method;

// An origin is the scheme, host and port in lower case, without the path and without the scheme's
// default port. Anything that is not a plain http or https address gives nothing, including one
// with a user name or an empty port.
TEST(OriginOf, WritesTheOriginAsBrowsersDo) {
  struct Case {
    std::string address;
    std::optional<std::string> origin;
  };
  // The port is compared as a number and against its own scheme: 080 counts as 80 and is dropped
  // for http, while 80 after https is kept because the default there is 443.
  const Case cases[] = {
      {"http://localhost:5173", "http://localhost:5173"},
      {"https://Shop.Example/back-office/?x=1#top", "https://shop.example"},
      {"HTTPS://shop.example:443/", "https://shop.example"},
      {"http://shop.example:80", "http://shop.example"},
      {"http://shop.example:080", "http://shop.example"},
      {"https://shop.example:80", "https://shop.example:80"},
      {"http://127.0.0.1:3000/en", "http://127.0.0.1:3000"},
      {"http://[::1]:3000", "http://[::1]:3000"},
      {"http://[::1]", "http://[::1]"},
      {"http://user@shop.example", std::nullopt},
      {"http://shop.example:x", std::nullopt},
      {"http://shop.example:", std::nullopt},
      {"http://", std::nullopt},
      {"ftp://shop.example", std::nullopt},
      {"null", std::nullopt},
      {"shop.example", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(originOf(c.address), c.origin) << c.address;
  }
}

// The decision of the guard for a request that changes state, with the back office at
// https://bo.shop.example and the request sent to 127.0.0.1:3000.
TEST(MayChangeState, OnlySameOriginPagesBearerTokensAndOtherProgramsPass) {
  constexpr std::string_view kOwn = "https://bo.shop.example";
  constexpr std::string_view kHost = "127.0.0.1:3000";
  struct Case {
    const char* name;
    CrossSiteRequest request;
    bool allowed;
  };
  // Stands for a header that was not sent. That differs from an empty one: a request with neither
  // header passes, but one with an empty origin is refused.
  const std::optional<std::string_view> none;
  const Case cases[] = {
      {"a program sends neither header", {false, none, none, kHost}, true},
      {"same-origin fetch", {false, "same-origin", none, kHost}, true},
      {"typed address or bookmark", {false, "none", none, kHost}, true},
      {"header value in other case and spaced", {false, " Same-Origin ", none, kHost}, true},
      {"form of a sibling subdomain", {false, "same-site", "https://shop.example", kHost}, false},
      {"form of another port of the same host",
       {false, "same-site", "http://127.0.0.1:8080", kHost},
       false},
      {"form of another site", {false, "cross-site", "https://evil.example", kHost}, false},
      {"top-level navigation from another site", {false, "cross-site", none, kHost}, false},
      {"unknown site value", {false, "elsewhere", none, kHost}, false},
      {"sandboxed page", {false, "cross-site", "null", kHost}, false},
      {"back office on a sibling host",
       {false, "same-site", "https://bo.shop.example", kHost},
       true},
      {"old browser from the back office", {false, none, "https://BO.shop.example", kHost}, true},
      {"old browser from the server's own address",
       {false, none, "http://127.0.0.1:3000", kHost},
       true},
      {"old browser from another site", {false, none, "https://evil.example", kHost}, false},
      {"old browser from another port", {false, none, "http://127.0.0.1:3001", kHost}, false},
      {"old browser from a sandboxed page", {false, none, "null", kHost}, false},
      {"empty origin", {false, none, "", kHost}, false},
      {"a path after the origin is left out",
       {false, none, "http://127.0.0.1:3000/x", kHost},
       true},
      {"bearer token from another site", {true, "cross-site", "https://evil.example", kHost}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mayChangeState(c.request, kOwn), c.allowed) << c.name;
  }
  // Without an own origin only the address the request was sent to counts.
  EXPECT_FALSE(mayChangeState({false, none, "https://bo.shop.example", kHost}, ""));
  // An empty own origin matches nothing, so the back office refused just above would need its
  // address configured, while the host's own address still passes.
  EXPECT_TRUE(mayChangeState({false, none, "http://127.0.0.1:3000", kHost}, ""));
  // The default port may be written in Host.
  EXPECT_TRUE(mayChangeState({false, none, "http://shop.example", "shop.example:80"}, ""));
}

TEST(ChangesStateOrCosts, UnsafeMethodsAndTheListedReads) {
  const std::vector<std::string> costly{"/api/v1/translate"};
  struct Case {
    Method method;
    std::string_view path;
    bool checked;
  };
  // POST, PUT, DELETE and PATCH are checked on every path in the table. GET and HEAD are checked
  // only on a listed path, and OPTIONS is not checked even there.
  const Case cases[] = {
      {Method::Post, "/api/v1/login", true},         {Method::Put, "/api/v1/x", true},
      {Method::Delete, "/api/v1/x", true},           {Method::Patch, "/api/v1/x", true},
      {Method::Get, "/api/v1/translate", true},      {Method::Head, "/api/v1/translate", true},
      {Method::Get, "/api/v1/read", false},          {Method::Head, "/api/v1/read", false},
      {Method::Options, "/api/v1/translate", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(changesStateOrCosts(c.method, c.path, costly), c.checked)
        << platform::http::methodName(c.method) << " " << c.path;
  }
}

}  // namespace
}  // namespace middleware
