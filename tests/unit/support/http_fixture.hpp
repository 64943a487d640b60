#pragma once

#include <string>
#include <utility>

#include "platform/core/error.hpp"
#include "platform/http/context.hpp"
#include "platform/http/message.hpp"
#include "platform/http/method.hpp"
#include "platform/http/router.hpp"

/// A request as the router hands it to a handler or helper, without a server, for the unit tests.
namespace testsupport {

/// A request of `method` with the raw query string `query`; with a `contentType`, that header
/// and `body`.
inline platform::http::Request makeRequest(std::string method, std::string query = "",
                                           const std::string& contentType = "",
                                           std::string body = "") {
  platform::http::Request req;
  req.method = std::move(method);
  req.query = std::move(query);
  if (!contentType.empty()) req.headers.set("Content-Type", contentType);
  req.body = std::move(body);
  return req;
}

/// What a handler answered.
struct Answer {
  int status;
  std::string body;
};

/// One request in flight: `req`, the `res` being built and the context `ctx` over both, on an
/// empty router whose error handler leaves the response alone. Set the request up before the
/// context is made: the context reads the path when it is made.
class HttpExchange {
 public:
  explicit HttpExchange(platform::http::Request request = {},
                        platform::http::Method method = platform::http::Method::Get)
      : req(std::move(request)), ctx(req, res, method, router, errorHandler) {}
  HttpExchange(const HttpExchange&) = delete;
  HttpExchange& operator=(const HttpExchange&) = delete;
  ~HttpExchange() = default;

  [[nodiscard]] Answer answer() const { return {res.status, res.body}; }

  // Declared in the order they are made: the context refers to everything above it.
  platform::http::Router router;
  platform::http::ErrorHandler errorHandler = [](platform::http::Context&, const platform::Error&) {
    return platform::okStatus();
  };
  platform::http::Request req;
  platform::http::Response res;
  platform::http::Context ctx;
};

}  // namespace testsupport
