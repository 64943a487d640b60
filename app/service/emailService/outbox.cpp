#include "app/service/emailService/outbox.hpp"

#include <algorithm>

#include "app/db/db.hpp"

namespace emailService {
namespace {

using platform::mysql::Param;

/// How many due mails one look at the table considers; when other senders take them all first,
/// the next look finds more.
constexpr int kClaimCandidates = 8;
/// Stored failure texts are cut here.
constexpr size_t kMaxErrorLength = 500;
/// The doubling of the retry wait stops after this many steps, long before it could overflow.
constexpr std::uint64_t kMaxDoublings = 30;

// These must stay equal to the literals in kClaimable, in enqueue and in the table's default.
constexpr std::string_view kPending = "pending";
constexpr std::string_view kSent = "sent";
constexpr std::string_view kFailed = "failed";

// Every time in the table is UTC, written and compared by the database's UTC_TIMESTAMP(3):
// the due times, leases and ages are compared by every sender on the database, and sessions
// on other nodes of a cluster, or in another zone, would each read their own NOW(3) into
// them, lapsing a lease that another sender still holds or stretching a wait by hours.
// A mail is free for a sender when it is pending, due, and nobody's lease on it is running.
constexpr const char* kClaimable =
    "status = 'pending' AND next_attempt_at <= UTC_TIMESTAMP(3) AND "
    "(lease_expires_at IS NULL OR lease_expires_at <= UTC_TIMESTAMP(3))";

std::int64_t micros(std::chrono::milliseconds d) {
  return std::chrono::duration_cast<std::chrono::microseconds>(d).count();
}

// Also returned when the same sender settles a mail twice, since the first time clears
// lease_expires_at.
platform::Error leaseLost(std::uint64_t id) {
  return platform::Error::make("the lease of mail " + std::to_string(id) +
                               " has passed to another sender");
}

}  // namespace

// The index starts with status, compared for equality, followed by next_attempt_at, compared as a
// range, which suits the query in claim.
platform::Status Outbox::ensureTable() const {
  if (db_ == nullptr) return db::ErrNoDatabase;
  auto created = db_->exec(
      "CREATE TABLE IF NOT EXISTS orvane_mail_outbox ("
      "id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT, "
      "sender VARCHAR(320) NOT NULL, "
      "recipient VARCHAR(320) NOT NULL, "
      "message MEDIUMBLOB NOT NULL, "
      "status VARCHAR(16) NOT NULL DEFAULT 'pending', "
      "attempts INT UNSIGNED NOT NULL DEFAULT 0, "
      "next_attempt_at DATETIME(3) NOT NULL DEFAULT CURRENT_TIMESTAMP(3), "
      "lease_owner VARCHAR(64) NULL, "
      "lease_expires_at DATETIME(3) NULL, "
      "last_error VARCHAR(500) NULL, "
      "created_at DATETIME(3) NOT NULL DEFAULT CURRENT_TIMESTAMP(3), "
      "finished_at DATETIME(3) NULL, "
      "PRIMARY KEY (id), "
      "KEY idx_orvane_mail_outbox_due (status, next_attempt_at)"
      ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci");
  if (!created) return created.error();
  return platform::okStatus();
}

platform::Result<std::uint64_t> Outbox::enqueue(const OutboxMail& mail) {
  if (db_ == nullptr) return db::ErrNoDatabase;
  auto inserted = db_->exec(
      "INSERT INTO orvane_mail_outbox (sender, recipient, message, status, attempts, "
      "next_attempt_at, created_at) VALUES (?, ?, ?, 'pending', 0, UTC_TIMESTAMP(3), "
      "UTC_TIMESTAMP(3))",
      {Param{mail.Sender}, Param{mail.Recipient}, Param{mail.Message}});
  if (!inserted) return inserted.error();
  wakeOne();
  return inserted->insertId;
}

platform::Result<Claim> Outbox::claim(const std::string& owner,
                                      std::chrono::milliseconds lease) const {
  if (db_ == nullptr) return db::ErrNoDatabase;
  auto due = db_->query(std::string("SELECT id FROM orvane_mail_outbox WHERE ") + kClaimable +
                        " ORDER BY next_attempt_at, id LIMIT " + std::to_string(kClaimCandidates));
  if (!due) return due.error();
  for (const auto& candidate : *due) {
    const std::uint64_t id = candidate.u64(0);
    // The conditions are checked again in the UPDATE itself: of several senders that saw this
    // row free, only the one whose UPDATE changed it owns it.
    auto taken = db_->exec(
        std::string(
            "UPDATE orvane_mail_outbox SET lease_owner = ?, lease_expires_at = UTC_TIMESTAMP(3) + "
            "INTERVAL ? MICROSECOND, attempts = attempts + 1 WHERE id = ? AND ") +
            kClaimable,
        {Param{owner}, Param{micros(lease)}, Param{id}});
    // A database that refuses the change (a certification conflict in a cluster) means that
    // another sender was first, like no change at all.
    if (!taken || taken->affectedRows != 1) continue;
    auto row = db_->first(
        "SELECT sender, recipient, message, attempts, "
        "TIMESTAMPDIFF(MICROSECOND, created_at, UTC_TIMESTAMP(3)) FROM orvane_mail_outbox "
        "WHERE id = ? AND lease_owner = ? AND lease_expires_at IS NOT NULL",
        {Param{id}, Param{owner}});
    if (!row) return row.error();
    ClaimedMail claimed;
    claimed.ID = id;
    claimed.Mail = {row->str(0), row->str(1), row->str(2)};
    claimed.Attempts = row->u64(3);
    claimed.Age = std::chrono::microseconds(row->isNull(4) ? 0 : row->i64(4));
    return Claim{std::move(claimed), std::nullopt};
  }

  auto next = db_->first(
      "SELECT TIMESTAMPDIFF(MICROSECOND, UTC_TIMESTAMP(3), "
      "MIN(GREATEST(next_attempt_at, COALESCE(lease_expires_at, next_attempt_at)))) "
      "FROM orvane_mail_outbox WHERE status = 'pending'");
  if (!next) return next.error();
  Claim none;
  if (!next->isNull(0)) none.NextIn = std::chrono::microseconds(next->i64(0));
  return none;
}

platform::Status Outbox::finish(std::uint64_t id, const std::string& owner, std::string_view status,
                                std::string_view error) const {
  if (db_ == nullptr) return db::ErrNoDatabase;
  auto done = db_->exec(
      "UPDATE orvane_mail_outbox SET status = ?, message = '', finished_at = UTC_TIMESTAMP(3), "
      "lease_expires_at = NULL, last_error = COALESCE(?, last_error) "
      "WHERE id = ? AND lease_owner = ? AND lease_expires_at IS NOT NULL",
      {Param{std::string(status)}, error.empty() ? Param{nullptr} : Param{storableError(error)},
       Param{id}, Param{owner}});
  if (!done) return done.error();
  if (done->affectedRows != 1) return leaseLost(id);
  return platform::okStatus();
}

platform::Status Outbox::markSent(std::uint64_t id, const std::string& owner) const {
  return finish(id, owner, kSent, "");
}

platform::Status Outbox::markGivenUp(std::uint64_t id, const std::string& owner,
                                     std::string_view error) const {
  return finish(id, owner, kFailed, error);
}

platform::Status Outbox::markRetry(std::uint64_t id, const std::string& owner,
                                   std::chrono::milliseconds delay, std::string_view error) const {
  if (db_ == nullptr) return db::ErrNoDatabase;
  auto done = db_->exec(
      "UPDATE orvane_mail_outbox SET next_attempt_at = UTC_TIMESTAMP(3) + INTERVAL ? MICROSECOND, "
      "lease_expires_at = NULL, last_error = ? "
      "WHERE id = ? AND lease_owner = ? AND lease_expires_at IS NOT NULL AND status = ?",
      {Param{micros(delay)}, Param{storableError(error)}, Param{id}, Param{owner},
       Param{std::string(kPending)}});
  if (!done) return done.error();
  if (done->affectedRows != 1) return leaseLost(id);
  return platform::okStatus();
}

// Hands the mail back as if it had not been claimed: the attempt that claim counted is taken off
// and next_attempt_at is left alone, so the mail is due again at once. The IF keeps the unsigned
// column from going below zero.
platform::Status Outbox::release(std::uint64_t id, const std::string& owner) const {
  if (db_ == nullptr) return db::ErrNoDatabase;
  auto done = db_->exec(
      "UPDATE orvane_mail_outbox SET attempts = IF(attempts > 0, attempts - 1, 0), "
      "lease_expires_at = NULL WHERE id = ? AND lease_owner = ? AND lease_expires_at IS NOT NULL",
      {Param{id}, Param{owner}});
  if (!done) return done.error();
  if (done->affectedRows != 1) return leaseLost(id);
  return platform::okStatus();
}

// Read this before calling claim and pass it to waitForChange afterwards. Read after a fruitless
// claim, it could already include a mail queued in between, and the sender would sleep through it.
std::uint64_t Outbox::generation() const {
  const std::lock_guard lock(mu_);
  return generation_;
}

// Returns when the counter differs from `seen` or at `until`. If `seen` is 5 and an enqueue has
// since made it 6, it returns without sleeping.
void Outbox::waitForChange(std::uint64_t seen, std::chrono::steady_clock::time_point until) const {
  std::unique_lock lock(mu_);
  changed_.wait_until(lock, until, [&] { return generation_ != seen; });
}

void Outbox::wakeOne() {
  {
    // The counter changes under the mutex so that a waiter cannot test the old value and then fall
    // asleep just after the notification.
    const std::lock_guard lock(mu_);
    ++generation_;
  }
  changed_.notify_one();
}

void Outbox::wakeAll() {
  {
    const std::lock_guard lock(mu_);
    ++generation_;
  }
  changed_.notify_all();
}

// Brings the settings into the order planRetry needs: kMinRetryDelay <= InitialDelay <= MaxDelay.
// InitialDelay is therefore set first. A negative GiveUpAfter becomes 0, which means giving up at
// the first failure.
RetryPolicy retryPolicy(const config::EmailConfig& cfg) {
  using std::chrono::milliseconds;
  RetryPolicy p;
  p.InitialDelay =
      std::max(kMinRetryDelay, std::chrono::duration_cast<milliseconds>(cfg.RetryInitial));
  p.MaxDelay = std::max(p.InitialDelay, std::chrono::duration_cast<milliseconds>(cfg.RetryMax));
  p.GiveUpAfter =
      std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(cfg.GiveUpAfter));
  return p;
}

// The wait doubles with each attempt up to MaxDelay. With 60 s and 3600 s, the third attempt gives
// two doublings and 240 s; the seventh gives six, and as 3600 s >> 6 is 56.25 s, less than 60 s,
// the wait is 3600 s.
RetryDecision planRetry(const RetryPolicy& policy, std::uint64_t attempts,
                        std::chrono::microseconds age) {
  using std::chrono::milliseconds;
  const auto left = std::chrono::duration_cast<milliseconds>(policy.GiveUpAfter - age);
  if (left <= milliseconds(0)) return {true, milliseconds(0)};
  // The test for 0 keeps the unsigned subtraction from wrapping round.
  const std::uint64_t doublings = std::min(attempts > 0 ? attempts - 1 : 0, kMaxDoublings);
  milliseconds delay = policy.MaxDelay;
  // Shifts the maximum down instead of the initial delay up, so the product is formed only when it
  // is known to fit.
  if (policy.InitialDelay.count() <= (policy.MaxDelay.count() >> doublings)) {
    delay = policy.InitialDelay * (std::int64_t{1} << doublings);
  }
  // Cut to the time left, so that a last attempt still falls at the end of the period: with 90 s
  // left, a wait of 240 s becomes 90 s.
  return {false, std::min(delay, left)};
}

// Each byte outside printable ASCII, line breaks included, becomes one question mark. The result
// therefore fits last_error's 500 characters, and the cut cannot leave half a UTF-8 character.
std::string storableError(std::string_view text) {
  std::string out;
  out.reserve(std::min(text.size(), kMaxErrorLength));
  for (const char c : text.substr(0, kMaxErrorLength)) {
    // Holds whether char is signed or not: a byte from 0x80 up fails the first comparison when
    // negative and the second otherwise.
    out.push_back(c >= 0x20 && c < 0x7f ? c : '?');
  }
  return out;
}

}  // namespace emailService
