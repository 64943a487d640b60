#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/core/error.hpp"
#include "platform/http/context.hpp"
#include "platform/http/limits.hpp"
#include "platform/http/router.hpp"

namespace platform::http {

/// Largest request body accepted; larger ones are answered 413.
inline constexpr std::size_t kBodyLimit = std::size_t{4} * 1024 * 1024;
/// Largest request line plus header fields accepted; larger ones are answered 431.
inline constexpr std::size_t kHeaderLimit = 4096;

class Listener;

/// The HTTP application: the entry list, the error handler, and the server that feeds them
/// requests from the network.
class App final {
 public:
  explicit App(ErrorHandler errorHandler);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  [[nodiscard]] Router& router() { return router_; }
  [[nodiscard]] const Router& router() const { return router_; }
  /// A route group rooted at `prefix` ("" for the application itself).
  [[nodiscard]] Group group(std::string prefix) { return {router_, std::move(prefix)}; }

  /// Answers one parsed request: 501 for methods outside the served set, otherwise the entry
  /// list, with errors and escaping exceptions turned into answers by the error handler.
  void serve(Request& request, Response& response) const;

  /// Answers `error` through the error handler, for failures before any entry runs (a request
  /// that cannot be parsed, a body or header over its limit).
  void answerError(const Error& error, Response& response) const;

  /// The connections' time and size limits; set before `listen`.
  void setLimits(const Limits& limits) { limits_ = limits; }
  [[nodiscard]] const Limits& limits() const { return limits_; }

  /// Listens on "host:port" (IPv4) and serves until `shutdown`; returns at once with the error
  /// when the address cannot be bound.
  Status listen(const std::string& address);

  /// Stops accepting, closes idle connections and waits up to `deadline` for the requests in
  /// progress to finish; an error when the deadline passed first.
  Status shutdown(std::chrono::milliseconds deadline);

 private:
  /// Replaces an answer with a field that may not be sent by the 500 answer.
  static void refuseUnsafeFields(Context& ctx);

  Router router_;
  ErrorHandler errorHandler_;
  Limits limits_;
  std::unique_ptr<Listener> listener_;
};

}  // namespace platform::http
