#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/error.hpp"

/// Outbound HTTP over libcurl (the only file including curl.h). TLS certificates and host names
/// are always verified against the system's trust store (SSL_CERT_FILE honoured). A transfer
/// runs through `platform::async::runBlocking`, so it holds only its own request, and it runs to
/// its end or its time limit: nothing is retried.
namespace platform::httpclient {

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
};

/// One response: status, header fields as received, body.
struct Response {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

/// Performs the transfer; an error for anything that kept it from getting a response (address,
/// connection, TLS, time limit). HTTP error statuses are responses, not errors.
Result<Response> perform(const Request& request);

/// Form-encodes the pairs for an application/x-www-form-urlencoded body or a query string.
std::string formBody(const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace platform::httpclient
