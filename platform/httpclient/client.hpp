#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/async/blocking.hpp"
#include "platform/core/error.hpp"

/// Outbound HTTP over libcurl (the only file including curl.h). TLS certificates and host names
/// are always verified against the system's trust store (SSL_CERT_FILE honoured). A transfer
/// runs on a bounded pool of threads (`Request::pool`), so it holds only its own request, and it
/// runs to its end, its time limit or the moment its caller gives up: nothing is retried.
namespace platform::httpclient {

/// Threads for the transfers of requests that name no pool of their own.
inline constexpr size_t kOutboundThreads = 32;

/// What `perform` reports when `Request::abandoned` said the caller no longer waits.
inline const Error ErrAbandoned = Error::make("transfer abandoned: the caller went away");

/// Time limits of a transfer.
struct Timeouts {
  std::chrono::milliseconds connect{10'000};
  std::chrono::milliseconds total{30'000};
};

/// One request.
struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  Timeouts timeouts;
  /// The pool the transfer runs on: the dependency's own; null for the one that requests without
  /// a pool of their own share (`kOutboundThreads` threads, work beyond them waits).
  async::BlockingPool* pool = nullptr;
  /// Asked before the transfer starts and about once a second while it runs (from the transfer's
  /// thread); true ends it with `ErrAbandoned`. Empty: never.
  std::function<bool()> abandoned;
};

/// One response: status, header fields as received, body.
struct Response {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

/// Performs the transfer; an error for anything that kept it from getting a response (address,
/// connection, TLS, time limit, a full pool: `async::ErrPoolBusy`, the caller gone:
/// `ErrAbandoned`). HTTP error statuses are responses, not errors.
Result<Response> perform(const Request& request);

/// Form-encodes the pairs for an application/x-www-form-urlencoded body or a query string.
std::string formBody(const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace platform::httpclient
