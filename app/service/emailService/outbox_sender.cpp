#include "app/service/emailService/outbox_sender.hpp"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <functional>

#include "platform/core/duration.hpp"
#include "platform/crypto/crypto.hpp"
#include "platform/log/log.hpp"
#include "platform/smtp/client.hpp"

namespace emailService {
namespace {

using Clock = std::chrono::steady_clock;
using platform::formatDuration;
using std::chrono::milliseconds;

/// The shortest pause between two looks at the table, however the configuration reads; also
/// the pause when a pending mail is about to become free.
constexpr milliseconds kMinPause{100};
/// How long a thread that does not watch the table waits before looking anyway; being woken is
/// what normally ends the wait.
constexpr std::chrono::minutes kIdleWait{1};
/// How often the outcome of an attempt is written before the sender gives up on recording it,
/// and the pause between two tries.
constexpr int kRecordTries = 3;
constexpr milliseconds kRecordPause{200};
/// The random part of a lease owner's name, in bytes.
constexpr size_t kOwnerRandomBytes = 6;

std::string leaseOwner() {
  char host[HOST_NAME_MAX + 1] = {};
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  auto random = platform::crypto::randomHex(kOwnerRandomBytes);
  std::string owner = std::string(host).substr(0, 32) + ":" + std::to_string(::getpid()) + ":" +
                      (random ? *random : std::string("0"));
  return owner;
}

}  // namespace

OutboxSender::OutboxSender(Outbox& outbox, const EmailService& email)
    : outbox_(outbox),
      email_(&email),
      policy_(retryPolicy(email.settings())),
      poll_(std::max(kMinPause,
                     std::chrono::duration_cast<milliseconds>(email.settings().OutboxPoll))),
      owner_(leaseOwner()) {}

OutboxSender::~OutboxSender() {
  requestStop();
  join();
}

void OutboxSender::start() {
  const std::lock_guard lock(mu_);
  for (size_t i = 0; i < kThreads; ++i) {
    ++running_;
    threads_.emplace_back([this] {
      work();
      {
        const std::lock_guard ended(mu_);
        --running_;
      }
      ended_.notify_all();
    });
  }
}

void OutboxSender::requestStop() {
  stopping_.fire();
  outbox_.wakeAll();
}

platform::Status OutboxSender::stop(std::chrono::steady_clock::time_point deadline) {
  requestStop();
  {
    std::unique_lock lock(mu_);
    if (!ended_.wait_until(lock, deadline, [this] { return running_ == 0; })) {
      return platform::Error::make("the mail sender did not stop in time");
    }
  }
  join();
  return platform::okStatus();
}

void OutboxSender::join() {
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
}

void OutboxSender::work() {
  while (!stopping_.fired()) {
    // Taken before looking, so that a mail queued while this thread looks ends the wait below.
    const std::uint64_t seen = outbox_.generation();
    auto claim = outbox_.claim(owner_, kLease);
    if (!claim) {
      if (!unreadable_.exchange(true)) {
        platform::log::error("Mail outbox cannot be read", {{"error", claim.error().text()}});
      }
      outbox_.waitForChange(seen, Clock::now() + poll_);
      continue;
    }
    if (unreadable_.exchange(false)) platform::log::print("Mail outbox can be read again");
    if (claim->Mail) {
      // More may be due: another thread looks while this one delivers.
      outbox_.wakeOne();
      // A mail that is to be tried again changes when the table next has work; the watching
      // thread looks again to learn it.
      if (deliverOne(*claim->Mail) == Outcome::Pending) outbox_.wakeAll();
      continue;
    }
    if (watching_.exchange(true)) {
      // Another idle thread watches the table; this one waits until it is needed.
      outbox_.waitForChange(seen, Clock::now() + kIdleWait);
      continue;
    }
    milliseconds pause = poll_;
    if (claim->NextIn) {
      pause = std::clamp(std::chrono::ceil<milliseconds>(*claim->NextIn), kMinPause, poll_);
    }
    outbox_.waitForChange(seen, Clock::now() + pause);
    watching_.store(false);
  }
}

OutboxSender::Outcome OutboxSender::deliverOne(const ClaimedMail& claimed) {
  const std::string id = std::to_string(claimed.ID);
  const std::string attempt = std::to_string(claimed.Attempts);
  const auto began = Clock::now();
  const platform::Status sent =
      email_->deliver(claimed.Mail, {milliseconds(kAttemptLimit), stopping_.fd()});

  std::function<platform::Status()> record;
  Outcome outcome = Outcome::Finished;
  if (sent) {
    record = [&] { return outbox_.markSent(claimed.ID, owner_); };
    if (claimed.Attempts > 1) {
      platform::log::print("Mail " + id + " delivered on attempt " + attempt);
    }
  } else if (sent.error().is(platform::smtp::ErrCancelled)) {
    record = [&] { return outbox_.release(claimed.ID, owner_); };
    outcome = Outcome::Pending;
  } else {
    const auto age =
        claimed.Age + std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - began);
    // A mail the server refused for good is refused again, however often it is sent.
    const RetryDecision next = sent.error().is(platform::smtp::ErrMailRefused)
                                   ? RetryDecision{true, milliseconds(0)}
                                   : planRetry(policy_, claimed.Attempts, age);
    // The error names the step and the server's reply, never a credential or the message.
    const std::string reason = storableError(sent.error().text());
    if (next.GiveUp) {
      record = [&, reason] { return outbox_.markGivenUp(claimed.ID, owner_, reason); };
      platform::log::error("Mail given up", {{"mail", id},
                                             {"attempts", attempt},
                                             {"queued_for", formatDuration(age)},
                                             {"error", reason}});
    } else {
      outcome = Outcome::Pending;
      record = [&, reason, next] {
        return outbox_.markRetry(claimed.ID, owner_, next.Delay, reason);
      };
      platform::log::error("Mail delivery failed", {{"mail", id},
                                                    {"attempt", attempt},
                                                    {"retry_in", formatDuration(next.Delay)},
                                                    {"error", reason}});
    }
  }

  // Until the outcome is recorded the mail stays leased, and once the lease runs out another
  // sender would send a delivered mail again; a pooled connection that broke meanwhile is
  // replaced by the next try.
  platform::Status recorded = record();
  for (int retry = 1; !recorded && retry < kRecordTries; ++retry) {
    std::this_thread::sleep_for(kRecordPause);
    recorded = record();
  }
  if (!recorded) {
    platform::log::error("Mail outcome not recorded",
                         {{"mail", id}, {"error", recorded.error().text()}});
  }
  return outcome;
}

}  // namespace emailService
