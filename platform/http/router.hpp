#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.hpp"
#include "platform/http/method.hpp"

namespace platform::http {

class Context;

/// A registered route as requests meet it: its method and its folded pattern, without the "/*"
/// of a subtree route.
struct RouteEntry {
  Method method = Method::Get;
  std::string pattern;
  bool subtree = false;
};

/// A middleware or route handler. It answers through the context, or returns an error that the
/// application's error handler turns into the answer.
using Handler = std::function<Status(Context&)>;

/// Folds a request path the way routes compare it: ASCII letters lower-cased, trailing slashes
/// dropped ("/" stays "/").
std::string foldPath(std::string_view path);

/// The ordered list of middleware and route entries. Each request runs the entries that match it,
/// in registration order: a middleware matches every method at or below its prefix (whole
/// segments), a route one method (GET also answering HEAD) and one path or, for a pattern ending
/// in "/*", one subtree. Entries pass the request on with `Context::next`.
class Router final {
 public:
  /// Adds a middleware for every path at or below `prefix`.
  void use(std::string_view prefix, Handler handler);
  /// Adds a route.
  void add(Method method, std::string_view pattern, Handler handler);

  /// Runs the first matching entry at or after `from`; when none is left, yields the not-found
  /// or method-not-allowed error (setting `Allow` for the latter).
  Status runFrom(Context& ctx, size_t from) const;

  /// The methods that have a route for the folded path, in `Allow` order.
  [[nodiscard]] std::vector<Method> allowedMethods(std::string_view foldedPath) const;

  /// The length of the longest route pattern registered.
  [[nodiscard]] size_t longestRoutePath() const;

  /// Every route (no middleware), in registration order.
  [[nodiscard]] std::vector<RouteEntry> routes() const;

 private:
  struct Entry {
    bool middleware = false;
    Method method = Method::Get;
    std::string pattern;  // folded; for wildcards the part before "/*"
    bool wildcard = false;
    size_t shownLength = 0;  // length of the pattern as registered
    Handler handler;
  };
  static bool matchesPath(const Entry& e, std::string_view folded);
  static bool matchesMethod(const Entry& e, Method m);

  std::vector<Entry> entries_;
};

/// A path prefix under which routes and middlewares are registered.
class Group final {
 public:
  Group(Router& router, std::string prefix) : router_(&router), prefix_(std::move(prefix)) {}

  /// A group below this one.
  [[nodiscard]] Group group(std::string_view prefix) const;
  /// A middleware for the whole group.
  void use(Handler handler) const;
  /// A middleware for `path` below the group.
  void use(std::string_view path, Handler handler) const;
  void add(Method method, std::string_view path, Handler handler) const;
  void get(std::string_view path, Handler handler) const;
  void post(std::string_view path, Handler handler) const;

  [[nodiscard]] const std::string& prefix() const { return prefix_; }

 private:
  Router* router_;
  std::string prefix_;
};

}  // namespace platform::http
