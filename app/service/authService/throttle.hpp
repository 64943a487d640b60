#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "app/config/config.hpp"
#include "platform/core/error.hpp"
#include "platform/core/time.hpp"
#include "platform/mysql/pool.hpp"

namespace authService {

/// The block that follows `failures` failed attempts against a limit of `limit` within one
/// window: none below the limit, then `base`, doubling with every further failure, never longer
/// than `cap`.
std::chrono::milliseconds throttleBlock(std::int64_t failures, std::int64_t limit,
                                        std::chrono::milliseconds base,
                                        std::chrono::milliseconds cap);

/// Counts failed password sign-ins per account and per client address and blocks further
/// attempts with a growing delay. The counters live in the database (`orvane_auth_throttle`, keyed
/// by a digest of the account or address), so that every server process sharing it sees the
/// same counts. A limit of 0 or less switches that counter off.
class Throttle final {
 public:
  Throttle(const config::AccountsConfig& cfg, platform::mysql::Pool* db) : cfg_(&cfg), db_(db) {}

  /// The keys of one attempt.
  struct Keys {
    std::string account;
    std::string address;
  };
  [[nodiscard]] static Keys keysFor(std::string_view email, std::string_view address);

  /// How long the attempt must still wait; zero when it may go ahead.
  platform::Result<std::chrono::seconds> retryAfter(const Keys& keys,
                                                    platform::TimePoint now) const;
  /// Counts a failed attempt against both keys.
  void recordFailure(const Keys& keys, platform::TimePoint now) const;
  /// A correct password clears the account's counter; the address keeps its own.
  void recordSuccess(const Keys& keys) const;

 private:
  void count(const std::string& key, std::int64_t limit, platform::TimePoint now) const;

  const config::AccountsConfig* cfg_;
  platform::mysql::Pool* db_;
};

}  // namespace authService
