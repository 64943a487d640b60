#include "app/service/authService/throttle.hpp"

#include <algorithm>

#include "app/db/db.hpp"
#include "app/service/authService/auth_service.hpp"
#include "platform/core/text.hpp"
#include "platform/crypto/crypto.hpp"
#include "platform/mysql/retry.hpp"

namespace authService {
namespace {

using platform::mysql::Param;

/// A block never grows past 2^kMaxDoublings times its base, whatever the cap.
constexpr std::int64_t kMaxDoublings = 20;

std::chrono::milliseconds millis(std::chrono::nanoseconds d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d);
}

}  // namespace

std::chrono::milliseconds throttleBlock(std::int64_t failures, std::int64_t limit,
                                        std::chrono::milliseconds base,
                                        std::chrono::milliseconds cap) {
  if (limit <= 0 || failures < limit || base.count() <= 0) return std::chrono::milliseconds{0};
  const std::int64_t doublings = std::min(failures - limit, kMaxDoublings);
  const std::chrono::milliseconds block{base.count() << doublings};
  return cap.count() > 0 ? std::min(block, cap) : block;
}

Throttle::Keys Throttle::keysFor(std::string_view email, std::string_view address) {
  // Digests: the table holds no addresses in the clear.
  return {platform::crypto::sha256Hex("account:" + platform::lowerAscii(email)),
          platform::crypto::sha256Hex("address:" + std::string(address))};
}

platform::Result<std::chrono::seconds> Throttle::retryAfter(const Keys& keys,
                                                            platform::TimePoint now) const {
  if (db_ == nullptr) return db::ErrNoDatabase;
  auto row = db_->first(
      "SELECT MAX(blocked_until) FROM orvane_auth_throttle WHERE key_hash IN (?, ?) AND "
      "blocked_until > ?",
      {Param{keys.account}, Param{keys.address}, Param{now}});
  if (!row) return row.error();
  const auto until = row->time(0);
  if (!until || *until <= now) return std::chrono::seconds{0};
  // Rounded up: a client that waits exactly this long is let through.
  const auto wait = std::chrono::ceil<std::chrono::seconds>(*until - now);
  return std::max(wait, std::chrono::seconds{1});
}

void Throttle::recordFailure(const Keys& keys, platform::TimePoint now) const {
  count(keys.account, cfg_->ThrottleAccountFailures, now);
  count(keys.address, cfg_->ThrottleAddressFailures, now);
}

void Throttle::recordSuccess(const Keys& keys) const {
  if (db_ == nullptr) return;
  (void)db_->exec("DELETE FROM orvane_auth_throttle WHERE key_hash = ?", {Param{keys.account}});
}

void Throttle::count(const std::string& key, std::int64_t limit, platform::TimePoint now) const {
  if (db_ == nullptr || limit <= 0) return;
  const auto window = millis(cfg_->ThrottleWindow);
  const auto windowStart = now - window;
  // One statement counts the failure (a new window starts once the old one has passed), so
  // that concurrent failures from several processes are all counted; the block follows from
  // the count read back. A statement refused for a write conflict counted nothing, so it runs
  // again and the failure is counted once.
  auto res = platform::mysql::retryOnConflict([&] {
    return db_->exec(
        "INSERT INTO orvane_auth_throttle (key_hash, failures, window_start, blocked_until) "
        "VALUES (?, 1, ?, NULL) ON DUPLICATE KEY UPDATE "
        "blocked_until = IF(window_start < ?, NULL, blocked_until), "
        "failures = IF(window_start < ?, 1, failures + 1), "
        "window_start = IF(window_start < ?, VALUES(window_start), window_start)",
        {Param{key}, Param{now}, Param{windowStart}, Param{windowStart}, Param{windowStart}});
  });
  if (!res) return;
  auto counted =
      db_->first("SELECT failures FROM orvane_auth_throttle WHERE key_hash = ?", {Param{key}});
  if (counted) {
    const auto block = throttleBlock(counted->i64(0), limit, millis(cfg_->ThrottleBlock), window);
    if (block.count() > 0) {
      const platform::TimePoint until = now + block;
      // Only ever moves the end of the block later: the same effect however often it runs.
      (void)platform::mysql::retryOnConflict([&] {
        return db_->exec(
            "UPDATE orvane_auth_throttle SET blocked_until = "
            "GREATEST(COALESCE(blocked_until, ?), ?) WHERE key_hash = ?",
            {Param{until}, Param{until}, Param{key}});
      });
    }
  }
  if (res->affectedRows == 1) {
    // A new key: a good moment to forget counters whose window and block have passed.
    (void)db_->exec(
        "DELETE FROM orvane_auth_throttle WHERE window_start < ? AND (blocked_until IS NULL OR "
        "blocked_until < ?) LIMIT 100",
        {Param{windowStart}, Param{now}});
  }
}

}  // namespace authService
