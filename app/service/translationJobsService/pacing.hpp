#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

/// How a process's job workers pace their requests to the API: token buckets for requests and
/// tokens a minute, the pause the API asked for after a 429, and the growing waits after failed
/// requests.
namespace translationJobsService {

using PaceClock = std::chrono::steady_clock;

/// A bucket of up to `capacity` units, refilled at `perSecond` units a second. A take may leave
/// it below zero (a request larger than the bucket, or an estimate corrected upwards): the debt
/// is paid by the refill before the next take.
class TokenBucket final {
 public:
  TokenBucket(double perSecond, double capacity, PaceClock::time_point now);

  /// How long from `now` until `amount` may be taken: until the bucket holds `amount`, or is
  /// full when `amount` is more than it holds at all. Zero: at once.
  [[nodiscard]] PaceClock::duration waitFor(double amount, PaceClock::time_point now);
  /// Takes `amount` (a negative amount gives back).
  void take(double amount, PaceClock::time_point now);
  /// The units in the bucket at `now`.
  [[nodiscard]] double level(PaceClock::time_point now);

 private:
  void refill(PaceClock::time_point now);

  double perSecond_;
  double capacity_;
  double level_;
  PaceClock::time_point at_;
};

/// The wait after `failures` failed requests (from 1): `base` doubled with each further failure,
/// at most `cap`, and then a random part of it: between half of it and all of it, `unit` (in
/// [0, 1)) choosing where, so that processes that failed together do not come back together.
std::chrono::milliseconds backoffDelay(std::chrono::milliseconds base,
                                       std::chrono::milliseconds cap, int failures, double unit);

/// `backoffDelay` with a random `unit`.
std::chrono::milliseconds backoffDelay(std::chrono::milliseconds base,
                                       std::chrono::milliseconds cap, int failures);

/// The door every request of a process's workers passes: a request waits while the API asked
/// the process to pause (after a 429), and for its share of the requests and tokens a minute.
/// Safe for any number of threads.
class Gate final {
 public:
  /// `requestsPerMinute` and `tokensPerMinute` of 0 set no limit. A bucket holds one second's
  /// worth, so a process never bursts past a limit that the API enforces per second.
  Gate(long long requestsPerMinute, long long tokensPerMinute);

  /// Waits until a request estimated at `tokens` may start and counts it; false, counting
  /// nothing, when `stopping` (asked about at least every 100 ms) says to give up first.
  bool enter(double tokens, const std::function<bool()>& stopping);
  /// Corrects the token count of a request that `enter` counted at `estimated` by what its
  /// answer said it cost.
  void correct(double estimated, double actual);
  /// No request starts before `until` (a later pause keeps the later end).
  void pauseUntil(PaceClock::time_point until);
  /// Wakes the waiting requests so that they ask `stopping` again.
  void wakeAll();

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::optional<TokenBucket> requests_;
  std::optional<TokenBucket> tokens_;
  PaceClock::time_point pausedUntil_{};
};

}  // namespace translationJobsService
