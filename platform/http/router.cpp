/*
 * Picks the handlers for a request by scanning one ordered list of middleware and route entries.
 * Patterns are folded at registration, so a match is a plain comparison with the context's folded
 * path. Each runFrom call runs a single entry and leaves the index after it in the context, from
 * which the scan can go on, so registration order decides what wraps or shadows what. When no
 * entry is left, the methods routed for the path decide between 404 and 405. Group only prepends
 * its prefix and registers with the same router.
 */
#include "platform/http/router.hpp"

#include <algorithm>

#include "platform/core/text.hpp"
#include "platform/http/context.hpp"

namespace platform::http {
namespace {

const Error& notFound() {
  static const Error e = Error::http(404, "Not Found");
  return e;
}

const Error& methodNotAllowed() {
  static const Error e = Error::http(405, "Method Not Allowed");
  return e;
}

// Root needs its own case, since the last test would look for a second slash after it. That test
// keeps matches to whole segments: "/api" covers "/api" and "/api/x" but not "/apix", where the
// character at index 4 is 'x'.
bool coversPath(std::string_view prefix, std::string_view folded) {
  if (prefix == "/" || prefix.empty()) return true;
  if (folded.size() < prefix.size() || folded.compare(0, prefix.size(), prefix) != 0) return false;
  return folded.size() == prefix.size() || folded[prefix.size()] == '/';
}

}  // namespace

std::optional<Method> parseMethod(std::string_view name) {
  for (const Method m : kAllMethods) {
    // The comparison is case-sensitive, so "get" yields nullopt.
    if (methodName(m) == name) return m;
  }
  return std::nullopt;
}

std::string_view methodName(Method m) {
  switch (m) {
    case Method::Get:
      return "GET";
    case Method::Head:
      return "HEAD";
    case Method::Post:
      return "POST";
    case Method::Put:
      return "PUT";
    case Method::Delete:
      return "DELETE";
    case Method::Connect:
      return "CONNECT";
    case Method::Options:
      return "OPTIONS";
    case Method::Trace:
      return "TRACE";
    case Method::Patch:
      return "PATCH";
  }
  return "";
}

std::string foldPath(std::string_view path) {
  std::string out = lowerAscii(path);
  // Stopping at one character keeps the root: "//" becomes "/", and "/Users//" becomes "/users".
  while (out.size() > 1 && out.back() == '/')
    out.pop_back();
  if (out.empty()) out = "/";
  return out;
}

void Router::use(std::string_view prefix, Handler handler) {
  Entry e;
  e.middleware = true;
  e.pattern = foldPath(prefix);
  e.handler = std::move(handler);
  entries_.push_back(std::move(e));
}

void Router::add(Method method, std::string_view pattern, Handler handler) {
  Entry e;
  e.method = method;
  e.shownLength = pattern.size();
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == "/*") {
    e.wildcard = true;
    pattern.remove_suffix(2);
    e.pattern = pattern.empty() ? std::string("/") : foldPath(pattern);
  } else {
    e.pattern = foldPath(pattern);
  }
  e.handler = std::move(handler);
  entries_.push_back(std::move(e));
}

bool Router::matchesPath(const Entry& e, std::string_view folded) {
  if (e.middleware || e.wildcard) return coversPath(e.pattern, folded);
  return e.pattern == folded;
}

bool Router::matchesMethod(const Entry& e, Method m) {
  // HEAD also matches a GET entry, so a HEAD route for the same path takes effect only if
  // registered before the GET one.
  return e.middleware || e.method == m || (m == Method::Head && e.method == Method::Get);
}

Status Router::runFrom(Context& ctx, size_t from) const {
  const std::string_view folded = ctx.foldedPath();
  const Method method = ctx.methodValue();
  for (size_t i = from; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    if (!matchesMethod(e, method) || !matchesPath(e, folded)) continue;
    // Set before the handler is called, so the position is already in place if the handler passes
    // the request on.
    ctx.next_ = i + 1;
    if (e.middleware) return e.handler(ctx);
    ctx.routeMatched_ = true;
    // Checked here, inside the middleware chain, so that the request log shows the 500.
    const Status st = e.handler(ctx);
    return st ? ctx.checkResponseFields() : st;
  }
  ctx.next_ = entries_.size();
  // A route ran and passed the request on, so its method was allowed and 405 would be wrong.
  if (ctx.routeMatched_) return notFound();
  const auto allowed = allowedMethods(folded);
  if (allowed.empty()) return notFound();
  std::string allow;
  for (const Method m : allowed) {
    if (!allow.empty()) allow.append(", ");
    allow.append(methodName(m));
  }
  ctx.response().headers.set("Allow", std::move(allow));
  return methodNotAllowed();
}

std::vector<Method> Router::allowedMethods(std::string_view foldedPath) const {
  std::vector<Method> out;
  for (const Method m : kAllMethods) {
    const bool routed = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
      // Middleware is left out because it matches every method and would make unrouted paths look
      // routed.
      return !e.middleware && matchesMethod(e, m) && matchesPath(e, foldedPath);
    });
    if (routed) out.push_back(m);
  }
  return out;
}

size_t Router::longestRoutePath() const {
  size_t longest = 0;
  for (const auto& e : entries_) {
    if (!e.middleware) longest = std::max(longest, e.shownLength);
  }
  return longest;
}

std::vector<RouteEntry> Router::routes() const {
  std::vector<RouteEntry> out;
  for (const auto& e : entries_) {
    if (!e.middleware) out.push_back({e.method, e.pattern, e.wildcard});
  }
  return out;
}

Group Group::group(std::string_view prefix) const {
  // Prefixes are joined as plain text with no slash added, so "/api" needs "/users", not "users".
  // The new group points to the same router, which must outlive it.
  return {*router_, prefix_ + std::string(prefix)};
}

void Group::use(Handler handler) const {
  router_->use(prefix_.empty() ? "/" : prefix_, std::move(handler));
}

void Group::use(std::string_view path, Handler handler) const {
  router_->use(prefix_ + std::string(path), std::move(handler));
}

void Group::add(Method method, std::string_view path, Handler handler) const {
  router_->add(method, prefix_ + std::string(path), std::move(handler));
}

void Group::get(std::string_view path, Handler handler) const {
  add(Method::Get, path, std::move(handler));
}

void Group::post(std::string_view path, Handler handler) const {
  add(Method::Post, path, std::move(handler));
}

}  // namespace platform::http
