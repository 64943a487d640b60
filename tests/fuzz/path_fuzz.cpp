// libFuzzer target for request paths: route matching over an entry list shaped like the
// server's, the path folding it rests on, and the cleaning of static-file paths.
//
// Input: "<METHOD> <path>" (no blank: GET and the whole input as the path).
//
// Invariants: the route that runs is the first registered one whose method and folded path
// match; every middleware whose prefix covers the path runs before it, in order (so a guard is
// never skipped, whatever the letter case or trailing slashes); without a route the answer is
// 405 with exactly the routed methods in Allow, or 404. A cleaned static path starts with '/',
// has no empty, "." or ".." segment, no '%', backslash or NUL, and cleans to itself; a file
// handler never sends a file from outside its root.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/context.hpp"
#include "platform/http/router.hpp"
#include "platform/http/static_files.hpp"
#include "tests/fuzz/fuzz_support.hpp"

namespace {

using fuzz::require;
using platform::Error;
using platform::Status;
using platform::http::Context;
using platform::http::Method;

constexpr std::string_view kSecret = "secret outside the root";

struct Entry {
  bool middleware;
  Method method;
  std::string pattern;  // as registered
  std::string name;
};

// The server's entry list (app/delivery/web/server.cpp and the route files it calls), in
// registration order: global middlewares, the API with its two guarded areas, the catch-alls.
const std::vector<Entry>& entries() {
  static const std::vector<Entry> list = {
      {true, Method::Get, "", "recover"},
      {true, Method::Get, "", "logger"},
      {true, Method::Get, "", "cors"},
      {true, Method::Get, "", "language"},
      {false, Method::Get, "/health", "health"},
      {false, Method::Get, "/favicon.ico", "favicon"},
      {false, Method::Get, "/openapi.json", "openapi"},
      {false, Method::Get, "/swagger", "swagger"},
      {false, Method::Get, "/swagger/index.html", "swagger-page"},
      {false, Method::Get, "/swagger/assets", "swagger-assets"},
      {true, Method::Get, "/api/v1/restricted", "guard"},
      {false, Method::Get, "/api/v1/langs", "langs"},
      {false, Method::Get, "/api/v1/translations", "translations"},
      {false, Method::Get, "/api/v1/translations/reload", "reload"},
      {false, Method::Get, "/api/v1/settings", "settings"},
      {false, Method::Post, "/api/v1/public/auth/login", "login"},
      {false, Method::Post, "/api/v1/public/auth/register", "register"},
      {false, Method::Post, "/api/v1/public/auth/complete-registration", "complete"},
      {false, Method::Post, "/api/v1/public/auth/forgot-password", "forgot"},
      {false, Method::Post, "/api/v1/public/auth/reset-password", "reset"},
      {false, Method::Post, "/api/v1/public/auth/logout", "logout"},
      {false, Method::Post, "/api/v1/public/auth/refresh", "refresh"},
      {false, Method::Get, "/api/v1/public/auth/google", "google"},
      {false, Method::Get, "/api/v1/public/auth/google/callback", "callback"},
      {true, Method::Get, "/api/v1/public/auth", "me-guard"},
      {false, Method::Get, "/api/v1/public/auth/me", "me"},
      {false, Method::Get, "/api/v1/restricted/product-description/get-product-description",
       "get-pd"},
      {false, Method::Post, "/api/v1/restricted/product-description/save-product-description",
       "save-pd"},
      {false, Method::Get, "/api/v1/restricted/product-description/translate-product-description",
       "translate-pd"},
      {false, Method::Get, "/api/v1/restricted/product-description/search-product-descriptions",
       "search-pd"},
      // Not a route of the server: a subtree of another method than GET.
      {false, Method::Put, "/api/v1/items/*", "put-items"},
      {false, Method::Get, "/*", "static"},
      {false, Method::Get, "/*", "fallback"},
  };
  return list;
}

// What one request did: the entries that ran, in order.
struct Trace {
  std::vector<std::string> ran;
};
Trace* current = nullptr;

const platform::http::Router& router() {
  static const platform::http::Router r = [] {
    platform::http::Router built;
    for (const Entry& e : entries()) {
      const std::string name = e.name;
      if (e.middleware) {
        built.use(e.pattern, [name](Context& ctx) -> Status {
          current->ran.push_back(name);
          return ctx.next();
        });
      } else {
        built.add(e.method, e.pattern, [name](Context&) -> Status {
          current->ran.push_back(name);
          return platform::okStatus();
        });
      }
    }
    return built;
  }();
  return r;
}

// Independent statements of the matching rules, written from the router's documentation.
std::string referenceFold(std::string_view path) {
  std::string out = fuzz::lowerAscii(path);
  while (out.size() > 1 && out.back() == '/')
    out.pop_back();
  return out.empty() ? "/" : out;
}

bool covers(std::string_view prefix, std::string_view folded) {
  if (prefix.empty() || prefix == "/") return true;
  return folded == prefix || (folded.starts_with(prefix) && folded[prefix.size()] == '/');
}

bool pathMatches(const Entry& e, std::string_view folded) {
  const std::string pattern = fuzz::lowerAscii(e.pattern);
  if (e.middleware) return covers(referenceFold(pattern), folded);
  if (pattern.ends_with("/*")) {
    const std::string base = pattern.substr(0, pattern.size() - 2);
    return covers(base.empty() ? "/" : referenceFold(base), folded);
  }
  return referenceFold(pattern) == folded;
}

bool methodMatches(const Entry& e, Method m) {
  return e.method == m || (m == Method::Head && e.method == Method::Get);
}

struct Outcome {
  std::vector<std::string> ran;
  int status = 0;  // 0 when a route answered
  std::string allow;
};

Outcome serve(Method method, std::string_view rawPath) {
  platform::http::Request req;
  req.method = std::string(platform::http::methodName(method));
  req.path = std::string(rawPath);
  req.target = req.path;
  platform::http::Response res;
  const platform::http::ErrorHandler onError;
  Trace trace;
  current = &trace;
  Context ctx(req, res, method, router(), onError);
  const Status st = router().runFrom(ctx, 0);
  current = nullptr;
  Outcome o;
  o.ran = std::move(trace.ran);
  if (!st) {
    o.status = st.error().httpStatus();
    o.allow = std::string(res.headers.get("Allow").value_or(""));
  }
  return o;
}

void checkRouting(Method method, std::string_view rawPath) {
  const std::string folded = platform::http::foldPath(rawPath);
  require(folded == referenceFold(rawPath));
  require(platform::http::foldPath(folded) == folded);
  require(platform::http::foldPath(fuzz::upperAscii(rawPath)) == folded);

  Outcome expected;
  bool routed = false;
  for (const Entry& e : entries()) {
    if (!pathMatches(e, folded)) continue;
    if (e.middleware) {
      expected.ran.push_back(e.name);
    } else if (methodMatches(e, method)) {
      expected.ran.push_back(e.name);
      routed = true;
      break;
    }
  }
  if (!routed) {
    for (const Method m : platform::http::kAllMethods) {
      for (const Entry& e : entries()) {
        if (!e.middleware && methodMatches(e, m) && pathMatches(e, folded)) {
          if (!expected.allow.empty()) expected.allow += ", ";
          expected.allow += platform::http::methodName(m);
          break;
        }
      }
    }
    expected.status = expected.allow.empty() ? 404 : 405;
  }

  const Outcome got = serve(method, rawPath);
  require(got.ran == expected.ran);
  require(got.status == expected.status);
  require(got.allow == expected.allow);
  const auto ran = [&](std::string_view name) {
    return std::find(got.ran.begin(), got.ran.end(), name) != got.ran.end();
  };
  const bool fellThrough = ran("static") || ran("fallback");
  if (routed && !fellThrough && folded.starts_with("/api/v1/restricted/")) require(ran("guard"));
  if (ran("me")) require(ran("me-guard"));

  // Letter case and trailing slashes never change what runs.
  const Outcome shouted = serve(method, fuzz::upperAscii(rawPath) + "//");
  require(shouted.ran == got.ran && shouted.status == got.status);
}

void checkCleaned(std::string_view rawPath) {
  const auto cleaned = platform::http::cleanStaticPath(rawPath);
  if (!cleaned) return;
  const std::string& p = *cleaned;
  require(p.starts_with("/"));
  require(p.find_first_of(std::string_view("%\\\0", 3)) == std::string::npos);
  if (p != "/") {
    require(!p.ends_with("/"));
    for (const std::string_view seg : fuzz::split(std::string_view(p).substr(1), '/')) {
      require(!seg.empty() && seg != "." && seg != "..");
    }
  }
  require(platform::http::cleanStaticPath(p) == cleaned);
}

// A root with a few files, and a file and a folder beside it that must never be served.
struct Tree {
  std::string top;
  std::string root;
};

void writeFile(const std::string& path, std::string_view content) {
  std::ofstream(path, std::ios::binary) << content;
}

// Made once and never destroyed, so that the clean-up at exit can still read it.
const Tree& tree() {
  static const Tree* const t = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "brevando-path-fuzz.XXXXXX").string();
    require(::mkdtemp(pattern.data()) != nullptr);
    auto* made = new Tree{pattern, pattern + "/public"};
    std::filesystem::create_directories(made->root + "/assets");
    std::filesystem::create_directories(made->top + "/public-private");
    writeFile(made->root + "/index.html", "index");
    writeFile(made->root + "/assets/app.js", "app");
    writeFile(made->top + "/secret.txt", kSecret);
    writeFile(made->top + "/public-private/index.html", kSecret);
    std::atexit([] { std::filesystem::remove_all(tree().top); });
    return made;
  }();
  return *t;
}

void checkServed(std::string_view rawPath, const std::string& routePrefix) {
  static const platform::http::Router none;
  static const platform::http::Handler publicFiles =
      platform::http::staticFiles({tree().root, "", ""});
  static const platform::http::Handler prefixedFiles =
      platform::http::staticFiles({tree().root, "/static", ""});
  platform::http::Request req;
  req.method = "GET";
  req.path = std::string(rawPath);
  platform::http::Response res;
  const platform::http::ErrorHandler onError;
  Context ctx(req, res, Method::Get, none, onError);
  const Status st = (routePrefix.empty() ? publicFiles : prefixedFiles)(ctx);
  if (!st) return;
  require(res.sharedBody != nullptr || !res.filePath.empty());
  if (res.sharedBody) require(*res.sharedBody != kSecret);
  if (!res.filePath.empty()) require(res.filePath.starts_with(tree().root + "/"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::asText(data, size);
  std::string_view path = input;
  std::optional<Method> method = Method::Get;
  if (const size_t blank = input.find(' '); blank != std::string_view::npos) {
    method = platform::http::parseMethod(input.substr(0, blank));
    path = input.substr(blank + 1);
  }
  // The server answers other methods 501 before any entry runs.
  if (method) checkRouting(*method, path);
  checkCleaned(path);
  checkServed(path, "");
  checkServed(path, "/static");
  return 0;
}
