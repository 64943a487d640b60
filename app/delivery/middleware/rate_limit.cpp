/*
 * Keeps one token bucket per client address and refuses a request when less than one whole token
 * is left. No timer adds tokens: admit credits the time since the bucket's last update and then
 * spends one. One mutex covers the table for all threads, and pruning happens inside admit, just
 * before a new client is added.
 */
#include "app/delivery/middleware/rate_limit.hpp"

#include <algorithm>
#include <cmath>

#include "app/utils/responseErrors/response_errors.hpp"
#include "platform/http/context.hpp"

namespace middleware {
namespace {

/// The table is searched for refilled buckets when it reaches this size, and again each time it
/// has doubled since, so that the search costs little per request however many clients come.
constexpr std::size_t kFirstPrune = 4096;

}  // namespace

// 30 per minute gives a capacity of 30 and an interval of 2 s; at 0 or less the capacity is 0, and
// admit returns before it would divide by the zero interval.
RateLimiter::RateLimiter(std::int64_t perMinute)
    : capacity_(static_cast<double>(std::max<std::int64_t>(perMinute, 0))),
      interval_(perMinute > 0 ? std::chrono::duration<double>(60.0 / static_cast<double>(perMinute))
                              : std::chrono::duration<double>(0)),
      pruneAt_(kFirstPrune) {}

std::optional<std::chrono::seconds> RateLimiter::admit(std::string_view client,
                                                       Clock::time_point now) {
  if (capacity_ <= 0) return std::nullopt;
  std::lock_guard lock(mu_);
  auto it = buckets_.find(std::string(client));
  if (it == buckets_.end()) {
    if (buckets_.size() >= pruneAt_) forgetRefilled(now);
    it = buckets_.emplace(std::string(client), Bucket{capacity_, now}).first;
  }
  Bucket& b = it->second;
  // `now` is read before the lock is taken, so it can be older than the last update; such a call
  // adds nothing and leaves the time alone.
  if (now > b.updated) {
    b.tokens = std::min(capacity_, b.tokens + (now - b.updated) / interval_);
    b.updated = now;
  }
  if (b.tokens >= 1) {
    b.tokens -= 1;
    return std::nullopt;
  }
  // With 0.25 tokens and 2 s per token, 0.75 * 2 = 1.5 is rounded up to 2, so that the token is
  // whole again by then.
  const double wait = std::ceil((1 - b.tokens) * interval_.count());
  return std::chrono::seconds(std::max<std::int64_t>(1, static_cast<std::int64_t>(wait)));
}

std::size_t RateLimiter::tracked() const {
  std::lock_guard lock(mu_);
  return buckets_.size();
}

// Call with mu_ held. A full bucket behaves like a new one, so dropping it changes no answer.
void RateLimiter::forgetRefilled(Clock::time_point now) {
  const auto full = interval_ * capacity_;
  std::erase_if(buckets_, [&](const auto& entry) {
    const Bucket& b = entry.second;
    return b.tokens + (now - b.updated) / interval_ >= capacity_ || now - b.updated >= full;
  });
  // With 3000 clients left the next search comes at 6000; with 1000 it comes at 4096.
  pruneAt_ = std::max(kFirstPrune, 2 * buckets_.size());
}

platform::http::Handler RateLimit(std::shared_ptr<RateLimiter> limiter) {
  return [limiter = std::move(limiter)](platform::http::Context& ctx) -> platform::Status {
    const auto wait = limiter->admit(ctx.request().remoteAddr, RateLimiter::Clock::now());
    if (!wait) return ctx.next();
    ctx.setHeader("Retry-After", std::to_string(wait->count()));
    return responseErrors::sendError(ctx, responseErrors::ErrTooManyRequests);
  };
}

}  // namespace middleware
