/*
 * Drives the router through App::serve and reads from the response body which entries ran, and in
 * what order. The fixture's constructor fills the table: trace() entries append a name and a
 * semicolon and pass on with next(), while answer() entries append a name and end the chain.
 * Errors go to the handler given to App, which appends "error:" and the text. The last tests use a
 * small App of their own or a bare Router to check unanswered requests, path folding and the route
 * list.
 */
#include "platform/http/router.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/http/app.hpp"
#include "platform/http/context.hpp"

namespace platform::http {
namespace {

// An application shaped like the product's: global middlewares, a guarded prefix, routes, and a
// catch-all GET at the end. Each entry that runs appends its name to the response body.
class RouterTest : public ::testing::Test {
 protected:
  RouterTest()
      : app_([](Context& ctx, const Error& err) {
          // An error that carries no HTTP status, shown by 0, is answered with 500. The text is
          // appended to the body, so the trace of the entries that ran before stays readable.
          ctx.response().status = err.httpStatus() != 0 ? err.httpStatus() : 500;
          ctx.response().body += "error:" + err.text();
          return okStatus();
        }) {
    auto& r = app_.router();
    r.use("/", trace("mw"));
    r.add(Method::Get, "/health", answer("health"));
    r.use("/api/v1/restricted", [](Context& ctx) -> Status {
      ctx.response().body += "guard;";
      // Returning without next() ends the chain, so a request lacking the header stops at
      // "mw;guard;" with 401 and never reaches the route behind it.
      if (ctx.header("Authorization")) return ctx.next();
      ctx.response().status = 401;
      return okStatus();
    });
    r.add(Method::Get, "/api/v1/langs", answer("langs"));
    r.add(Method::Post, "/api/v1/items", answer("post-items"));
    r.add(Method::Put, "/api/v1/items", answer("put-items"));
    r.add(Method::Get, "/api/v1/restricted/thing", answer("thing"));
    // The return type is spelled out because a lambda that only throws would be deduced to return
    // void.
    r.add(Method::Get, "/api/v1/throws",
          [](Context&) -> Status { throw std::runtime_error("boom"); });
    // Matches GET on any path, so it stands last and answers what no earlier entry has answered.
    // It also brings GET and HEAD into Allow for paths that have no GET route of their own.
    r.add(Method::Get, "/*", answer("fallback"));
  }

  static Handler trace(const std::string& name) {
    // The name is captured by copy: the parameter refers to a temporary string made from a
    // literal, which is gone long before a request runs the handler.
    return [name](Context& ctx) {
      ctx.response().body += name + ";";
      return ctx.next();
    };
  }
  static Handler answer(const std::string& name) {
    return [name](Context& ctx) {
      ctx.response().body += name;
      return okStatus();
    };
  }

  // Each call starts with a fresh Response, so the returned body is the trace of that one request.
  Response serve(const std::string& method, const std::string& path,
                 const std::vector<Header>& headers = {}) {
    Request req;
    req.method = method;
    req.target = path;
    req.path = path;
    for (const auto& h : headers)
      req.headers.add(h.name, h.value);
    Response res;
    app_.serve(req, res);
    return res;
  }

  App app_;
};

TEST_F(RouterTest, RoutesMatchIgnoringCaseAndTrailingSlashes) {
  struct Case {
    const char* method;
    const char* path;
    int status;
    const char* body;
  };
  // HEAD is answered by the GET entry, and at this level its body is still present in the
  // Response. Unknown paths and "/" fall through to the catch-all.
  const Case cases[] = {
      {"GET", "/health", 200, "mw;health"},
      {"GET", "/HEALTH/", 200, "mw;health"},
      {"GET", "/API/V1/Langs//", 200, "mw;langs"},
      {"HEAD", "/api/v1/langs", 200, "mw;langs"},
      {"POST", "/api/v1/items/", 200, "mw;post-items"},
      {"GET", "/api/v1/unknown", 200, "mw;fallback"},
      {"GET", "/", 200, "mw;fallback"},
  };
  for (const auto& c : cases) {
    const Response res = serve(c.method, c.path);
    EXPECT_EQ(res.status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(res.body, c.body) << c.method << " " << c.path;
  }
}

// GET and HEAD lead the Allow list although the matching GET entry, the catch-all, was added after
// POST and PUT, so the order is not that of registration.
TEST_F(RouterTest, UnroutedMethodGets405WithAllowInTableOrder) {
  const Response items = serve("DELETE", "/api/v1/items");
  EXPECT_EQ(items.status, 405);
  EXPECT_EQ(items.body, "mw;error:Method Not Allowed");
  EXPECT_EQ(items.headers.get("Allow").value_or(""), "GET, HEAD, POST, PUT");

  // Both /health and the catch-all match this path for GET, yet the method is listed once.
  const Response health = serve("PATCH", "/Health/");
  EXPECT_EQ(health.status, 405);
  EXPECT_EQ(health.headers.get("Allow").value_or(""), "GET, HEAD");
}

// The prefix covers its own path as well as paths below it, and the guard answers before any route
// is tried: /api/v1/Restricted/x/ has no route of its own but still gets 401.
TEST_F(RouterTest, MiddlewarePrefixCoversWholeSegmentsInAnyLetterCase) {
  for (const char* path :
       {"/api/v1/restricted", "/API/V1/RESTRICTED/thing", "/api/v1/Restricted/x/"}) {
    const Response res = serve("GET", path);
    EXPECT_EQ(res.status, 401) << path;
    EXPECT_EQ(res.body, "mw;guard;") << path;
  }
  // A longer segment is not below the prefix.
  EXPECT_EQ(serve("GET", "/api/v1/restrictedness").body, "mw;fallback");
  const Response passed = serve("GET", "/api/v1/restricted/thing", {{"Authorization", "x"}});
  EXPECT_EQ(passed.body, "mw;guard;thing");
}

// Method names are matched with their case, so "get" is as unknown as "BREW". The body has neither
// "mw;" nor "error:", which shows that the middleware and the error handler were both skipped.
TEST_F(RouterTest, MethodsOutsideTheServedSetGet501WithoutAnyEntry) {
  for (const char* method : {"BREW", "get", "PROPFIND"}) {
    const Response res = serve(method, "/health");
    EXPECT_EQ(res.status, 501) << method;
    EXPECT_EQ(res.body, "Not Implemented") << method;
  }
}

// The exception's what() text arrives at the same error handler as a returned error, after the
// middleware has already left "mw;".
TEST_F(RouterTest, ExceptionFromHandlerBecomes500WithItsText) {
  const Response res = serve("GET", "/api/v1/throws");
  EXPECT_EQ(res.status, 500);
  EXPECT_EQ(res.body, "mw;error:boom");
}

TEST(RouterNotFound, RouteThatPassesOnWithNothingAfterItIs404) {
  App app([](Context& ctx, const Error& err) {
    ctx.response().status = err.httpStatus();
    ctx.response().body = err.text();
    return okStatus();
  });
  // This route matches but hands on with nothing behind it. Since the method was served, the
  // answer is 404 without Allow rather than 405.
  app.router().add(Method::Get, "/a", [](Context& ctx) { return ctx.next(); });
  Request req;
  req.method = "GET";
  req.path = "/a";
  Response res;
  app.serve(req, res);
  EXPECT_EQ(res.status, 404);
  EXPECT_EQ(res.body, "Not Found");
  EXPECT_FALSE(res.headers.has("Allow"));

  req.path = "/nothing";
  Response none;
  app.serve(req, none);
  EXPECT_EQ(none.status, 404);
}

// Folding lowers the case and strips trailing slashes but leaves at least "/", even for an empty
// path. Escapes are not decoded: "%2F" merely becomes "%2f".
TEST(RouterFold, FoldPath) {
  EXPECT_EQ(foldPath("/API/V1/"), "/api/v1");
  EXPECT_EQ(foldPath("///"), "/");
  EXPECT_EQ(foldPath(""), "/");
  EXPECT_EQ(foldPath("/a%2F"), "/a%2f");
}

TEST(RouterLongest, LongestRoutePathIgnoresMiddlewares) {
  Router r;
  // Null handlers will do here because nothing is served. The prefix is longer than the 19
  // characters of the longest route, so counting middlewares would change the result.
  r.use("/a-very-long-middleware-prefix-that-is-not-a-route", nullptr);
  r.add(Method::Get, "/swagger/index.html", nullptr);
  r.add(Method::Get, "/*", nullptr);
  EXPECT_EQ(r.longestRoutePath(), std::string("/swagger/index.html").size());
}

TEST(RouterRoutes, ListsRoutesFoldedInOrderWithoutMiddlewares) {
  Router r;
  r.use("/api", nullptr);
  r.add(Method::Post, "/API/Login/", nullptr);
  r.add(Method::Get, "/swagger/assets/*", nullptr);
  r.add(Method::Get, "/*", nullptr);
  r.add(Method::Get, "/health", nullptr);
  const std::vector<RouteEntry> routes = r.routes();
  const std::vector<RouteEntry> expected = {
      {Method::Post, "/api/login", false},
      {Method::Get, "/swagger/assets", true},
      {Method::Get, "/", true},
      {Method::Get, "/health", false},
  };
  ASSERT_EQ(routes.size(), expected.size());
  for (size_t i = 0; i < routes.size(); ++i) {
    EXPECT_EQ(routes[i].method, expected[i].method) << i;
    EXPECT_EQ(routes[i].pattern, expected[i].pattern) << i;
    EXPECT_EQ(routes[i].subtree, expected[i].subtree) << i;
  }
}

}  // namespace
}  // namespace platform::http
