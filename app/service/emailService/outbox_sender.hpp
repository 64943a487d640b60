#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/config/config.hpp"
#include "app/service/emailService/email_service.hpp"
#include "app/service/emailService/outbox.hpp"
#include "platform/async/cancel.hpp"
#include "platform/core/error.hpp"

namespace emailService {

/// Delivers the outbox's mails in the background, on threads of its own: each claims one due
/// mail at a time, hands it to the SMTP server and records the outcome; a failed attempt is
/// logged (row id, attempt, reason) and tried again after a growing wait, until the give-up time
/// of the configuration, which is logged too. A thread wakes at once when this process queues a
/// mail; of the idle threads one keeps watching the table (when a retry is due, and every
/// `OutboxPoll` for mails other processes queued) and wakes another when it finds work. They
/// hold no request's resources and use the database's blocking calls.
class OutboxSender final {
 public:
  /// Mails one process hands to the SMTP server at the same time.
  static constexpr size_t kThreads = 4;
  /// How long one delivery attempt may take, connecting included.
  static constexpr std::chrono::minutes kAttemptLimit{2};
  /// How long a claimed mail stays with its sender: well beyond an attempt's limit, so that a
  /// lease ends before its attempt only when the process died (another sender then takes over).
  static constexpr std::chrono::minutes kLease{5};

  OutboxSender(Outbox& outbox, const EmailService& email);
  /// Stops and joins the threads if they still run.
  ~OutboxSender();
  OutboxSender(const OutboxSender&) = delete;
  OutboxSender& operator=(const OutboxSender&) = delete;

  /// Starts the threads.
  void start();
  /// Asks the threads to end and cuts every SMTP exchange short; returns at once. An attempt cut
  /// short gives its mail back uncounted.
  void requestStop();
  /// `requestStop`, then waits for the threads until `deadline`; an error when one still runs
  /// then (it may be stuck in a database statement).
  platform::Status stop(std::chrono::steady_clock::time_point deadline);

  /// The name this process's leases carry: host, process id and a random part.
  [[nodiscard]] const std::string& owner() const { return owner_; }

 private:
  /// Where an attempt leaves its mail.
  enum class Outcome { Finished, Pending };

  void work();
  Outcome deliverOne(const ClaimedMail& claimed);
  void join();

  Outbox& outbox_;
  const EmailService* email_;
  const RetryPolicy policy_;
  const std::chrono::milliseconds poll_;
  const std::string owner_;
  platform::async::CancelSignal stopping_;
  // Set while the outbox cannot be read, so that an outage is logged once, not by every thread.
  std::atomic<bool> unreadable_{false};
  // Set while one idle thread watches the table on a timer; the other idle ones wait to be woken.
  std::atomic<bool> watching_{false};

  std::mutex mu_;  // guards running_
  std::condition_variable ended_;
  size_t running_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace emailService
