#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/http/router.hpp"

namespace middleware {

/// A rate per client address, as a bucket of `perMinute` requests that refills continuously:
/// a client may send that many at once, then one every 60 s / `perMinute`. Buckets that have
/// refilled are forgotten as the table grows, so memory follows the clients of the last minute.
class RateLimiter final {
 public:
  using Clock = std::chrono::steady_clock;

  /// `perMinute` 0 or less lets every request pass.
  explicit RateLimiter(std::int64_t perMinute);

  /// Nothing when a request of `client` at `now` may go on (it then uses up its share);
  /// otherwise how long the client has to wait for the next one, in whole seconds, at least 1.
  std::optional<std::chrono::seconds> admit(std::string_view client, Clock::time_point now);

  /// The clients the table holds now.
  [[nodiscard]] std::size_t tracked() const;

 private:
  struct Bucket {
    double tokens = 0;
    Clock::time_point updated;
  };

  void forgetRefilled(Clock::time_point now);

  double capacity_;
  std::chrono::duration<double> interval_;  // time for one request's share to come back
  mutable std::mutex mu_;                   // guards buckets_ and pruneAt_
  std::unordered_map<std::string, Bucket> buckets_;
  std::size_t pruneAt_;
};

/// Answers a request that `limiter` does not admit, by its client address, with 429, a
/// Retry-After header and the catalogue's too-many-requests text as {"error": text}.
platform::http::Handler RateLimit(std::shared_ptr<RateLimiter> limiter);

}  // namespace middleware
