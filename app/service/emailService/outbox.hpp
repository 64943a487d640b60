#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/config/config.hpp"
#include "platform/core/error.hpp"
#include "platform/mysql/pool.hpp"

namespace emailService {

/// A mail as the outbox keeps it: the envelope and the rendered message, sent exactly as stored.
struct OutboxMail {
  std::string Sender;     ///< envelope sender (MAIL FROM)
  std::string Recipient;  ///< the one envelope recipient (RCPT TO)
  std::string Message;    ///< header fields, an empty line and the body, as DATA carries them
};

/// A mail that one sender owns until its lease ends.
struct ClaimedMail {
  std::uint64_t ID = 0;
  OutboxMail Mail;
  /// Attempts so far, this one included.
  std::uint64_t Attempts = 0;
  /// How long ago the mail was queued, by the database's clock.
  std::chrono::microseconds Age{0};
};

/// What a sender found when it looked for work.
struct Claim {
  /// The mail it now owns, if any was due and free.
  std::optional<ClaimedMail> Mail;
  /// Without a mail: how long until the earliest pending one can be claimed (due and not leased
  /// by another sender); nothing when none is pending.
  std::optional<std::chrono::microseconds> NextIn;
};

/// The mail outbox: the table `orvane_mail_outbox`, in which the account flows queue their mails
/// and from which the senders of every server process on the database deliver them, and the
/// signal that tells this process's senders a mail was queued. A mail belongs to the sender
/// whose lease it holds (`lease_owner`, and a `lease_expires_at` still to come): claiming is one
/// conditional UPDATE, and only the sender whose UPDATE changed the row goes on, so that two
/// senders never both send it. The owner stays on the row afterwards, naming the sender that
/// last held it. Every time is the database's clock. Safe for use by any number of threads.
class Outbox final {
 public:
  explicit Outbox(platform::mysql::Pool* db) : db_(db) {}

  /// Creates the table when missing.
  [[nodiscard]] platform::Status ensureTable() const;

  /// Stores `mail` as pending and due at once, then wakes this process's senders; the row id.
  platform::Result<std::uint64_t> enqueue(const OutboxMail& mail);

  /// Takes the lease of the longest-due pending mail whose lease is free, for `lease`, counting
  /// the attempt; a mail another sender claimed first is passed over.
  platform::Result<Claim> claim(const std::string& owner, std::chrono::milliseconds lease) const;

  /// The outcome of an attempt by the lease's `owner` (no row changes when the lease has passed
  /// to someone else). A finished mail keeps its row but no longer its message, whose links
  /// carry live tokens; `error` is stored as the last failure.
  platform::Status markSent(std::uint64_t id, const std::string& owner) const;
  platform::Status markRetry(std::uint64_t id, const std::string& owner,
                             std::chrono::milliseconds delay, std::string_view error) const;
  platform::Status markGivenUp(std::uint64_t id, const std::string& owner,
                               std::string_view error) const;
  /// Frees the lease of an attempt that was cut short, without counting it.
  platform::Status release(std::uint64_t id, const std::string& owner) const;

  /// A number that changes whenever this process queues a mail or `wakeAll` is called.
  [[nodiscard]] std::uint64_t generation() const;
  /// Blocks until `generation()` differs from `seen` or `until` has come.
  void waitForChange(std::uint64_t seen, std::chrono::steady_clock::time_point until) const;
  /// Ends one wait (changing the generation), as queueing a mail does.
  void wakeOne();
  /// Ends every wait at once.
  void wakeAll();

 private:
  platform::Status finish(std::uint64_t id, const std::string& owner, std::string_view status,
                          std::string_view error) const;

  platform::mysql::Pool* db_;
  mutable std::mutex mu_;  // guards generation_
  mutable std::condition_variable changed_;
  std::uint64_t generation_ = 0;
};

/// When failed mails are tried again, and for how long.
struct RetryPolicy {
  /// The wait after the first failed attempt; it doubles after each further one.
  std::chrono::milliseconds InitialDelay{0};
  /// The doubling stops here.
  std::chrono::milliseconds MaxDelay{0};
  /// A mail that still fails this long after it was queued is given up.
  std::chrono::milliseconds GiveUpAfter{0};
};

/// The policy the configuration asks for: waits of at least `kMinRetryDelay`, a longest wait no
/// shorter than the first, no negative give-up time.
RetryPolicy retryPolicy(const config::EmailConfig& cfg);

/// The shortest wait between two attempts, however the configuration reads.
inline constexpr std::chrono::milliseconds kMinRetryDelay{100};

/// What follows a failed attempt.
struct RetryDecision {
  bool GiveUp = false;
  /// Until the next attempt, when not giving up.
  std::chrono::milliseconds Delay{0};

  friend bool operator==(const RetryDecision&, const RetryDecision&) = default;
};

/// After failed attempt number `attempts` (1 for the first) of a mail queued `age` ago: give up
/// once the give-up time has come; otherwise wait InitialDelay·2^(attempts−1), at most MaxDelay
/// and at most until the give-up time, so that the last attempt falls on it.
RetryDecision planRetry(const RetryPolicy& policy, std::uint64_t attempts,
                        std::chrono::microseconds age);

/// An error text as the outbox stores and logs it: printable ASCII (anything else becomes '?'),
/// at most 500 characters.
std::string storableError(std::string_view text);

}  // namespace emailService
