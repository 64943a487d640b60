/*
 * Holds each request back until any pause is over and both rate buckets can cover it, and computes
 * the growing waits between retries. `enter` charges a token estimate, `correct` later settles it
 * against the real cost, and `pauseUntil` moves the earliest start for every waiting thread. The
 * buckets have no lock of their own and rely on the gate's mutex. They refill from the elapsed
 * time whenever they are used, so no timer is needed.
 */
#include "app/service/translationJobsService/pacing.hpp"

#include <algorithm>

#include "platform/core/jitter.hpp"

namespace translationJobsService {
namespace {

constexpr std::chrono::milliseconds kLongestWaitStep{100};

}  // namespace

TokenBucket::TokenBucket(double perSecond, double capacity, PaceClock::time_point now)
    : perSecond_(perSecond), capacity_(capacity), level_(capacity), at_(now) {}

void TokenBucket::refill(PaceClock::time_point now) {
  if (now <= at_) return;
  const double seconds = std::chrono::duration<double>(now - at_).count();
  level_ = std::min(capacity_, level_ + seconds * perSecond_);
  at_ = now;
}

// Capping at the capacity lets an oversized request through: at 10 a second, capacity 10 and level
// 4, an amount of 25 waits 0.6 s for a full bucket. Rounding up keeps a small shortfall from
// becoming zero, which `enter` takes as leave to start.
PaceClock::duration TokenBucket::waitFor(double amount, PaceClock::time_point now) {
  refill(now);
  const double needed = std::min(amount, capacity_);
  if (level_ >= needed) return PaceClock::duration::zero();
  const double seconds = (needed - level_) / perSecond_;
  return std::chrono::ceil<PaceClock::duration>(std::chrono::duration<double>(seconds));
}

void TokenBucket::take(double amount, PaceClock::time_point now) {
  refill(now);
  level_ = std::min(capacity_, level_ - amount);
}

double TokenBucket::level(PaceClock::time_point now) {
  refill(now);
  return level_;
}

std::chrono::milliseconds backoffDelay(std::chrono::milliseconds base,
                                       std::chrono::milliseconds cap, int failures, double unit) {
  std::chrono::milliseconds full = base;
  // Stopping at `cap` keeps a high failure count from overflowing. Base 500 ms with 3 failures
  // gives 2000 ms, and `unit` 0.5 then picks 1500 ms.
  for (int i = 1; i < failures && full < cap; ++i)
    full *= 2;
  full = std::min(full, cap);
  unit = std::clamp(unit, 0.0, 1.0);
  const auto half = full.count() / 2;
  return std::chrono::milliseconds(
      half + static_cast<std::int64_t>(static_cast<double>(full.count() - half) * unit));
}

std::chrono::milliseconds backoffDelay(std::chrono::milliseconds base,
                                       std::chrono::milliseconds cap, int failures) {
  // The top 53 bits as a fraction in [0, 1).
  const double unit = static_cast<double>(platform::jitterRandom() >> 11U) * 0x1.0p-53;
  return backoffDelay(base, cap, failures, unit);
}

Gate::Gate(long long requestsPerMinute, long long tokensPerMinute) {
  const auto now = PaceClock::now();
  if (requestsPerMinute > 0) {
    const double perSecond = static_cast<double>(requestsPerMinute) / 60.0;
    requests_.emplace(perSecond, std::max(1.0, perSecond), now);
  }
  if (tokensPerMinute > 0) {
    const double perSecond = static_cast<double>(tokensPerMinute) / 60.0;
    tokens_.emplace(perSecond, std::max(1.0, perSecond), now);
  }
}

bool Gate::enter(double tokens, const std::function<bool()>& stopping) {
  std::unique_lock lock(mu_);
  while (true) {
    if (stopping && stopping()) return false;
    const auto now = PaceClock::now();
    PaceClock::duration wait = std::max(PaceClock::duration::zero(), pausedUntil_ - now);
    if (requests_) wait = std::max(wait, requests_->waitFor(1, now));
    if (tokens_) wait = std::max(wait, tokens_->waitFor(tokens, now));
    if (wait == PaceClock::duration::zero()) {
      // Checked and taken under one lock, so two threads cannot spend the same units.
      if (requests_) requests_->take(1, now);
      if (tokens_) tokens_->take(tokens, now);
      return true;
    }
    // `wakeAll` notifies without the mutex, so a wake-up can be missed; the short step bounds that
    // delay.
    changed_.wait_for(lock, std::min<PaceClock::duration>(wait, kLongestWaitStep));
  }
}

void Gate::correct(double estimated, double actual) {
  const std::lock_guard lock(mu_);
  // An estimate of 1000 against an actual 700 takes -300, returning 300 tokens up to the capacity.
  if (tokens_) tokens_->take(actual - estimated, PaceClock::now());
}

void Gate::pauseUntil(PaceClock::time_point until) {
  {
    const std::lock_guard lock(mu_);
    pausedUntil_ = std::max(pausedUntil_, until);
  }
  changed_.notify_all();
}

void Gate::wakeAll() {
  changed_.notify_all();
}

}  // namespace translationJobsService
