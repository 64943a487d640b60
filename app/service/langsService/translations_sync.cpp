/*
 * Runs one thread that sleeps for an interval, asks the language service to sync, and repeats. Two
 * flags under one mutex steer it: one ends the sleep, the other tells a stopping caller that the
 * loop is over. The stop waits on that second flag because a thread join takes no deadline.
 */
#include "app/service/langsService/translations_sync.hpp"

#include <string>

#include "platform/log/log.hpp"

namespace langsService {

TranslationsSync::~TranslationsSync() {
  requestStop();
  if (thread_.joinable()) thread_.join();
}

void TranslationsSync::start() {
  {
    const std::lock_guard lock(mu_);
    // Set before the thread exists: a stop right after the start would otherwise see false and go
    // straight to a join without a time limit.
    running_ = true;
  }
  thread_ = std::thread([this] { work(); });
}

void TranslationsSync::requestStop() {
  const std::lock_guard lock(mu_);
  stopping_ = true;
  changed_.notify_all();
}

platform::Status TranslationsSync::stop(std::chrono::steady_clock::time_point deadline) {
  requestStop();
  {
    std::unique_lock lock(mu_);
    if (!changed_.wait_until(lock, deadline, [this] { return !running_; })) {
      return platform::Error::make("the translations check did not stop in time");
    }
  }
  if (thread_.joinable()) thread_.join();
  return platform::okStatus();
}

void TranslationsSync::work() {
  bool failing = false;
  for (;;) {
    {
      std::unique_lock lock(mu_);
      // The predicate is tested before sleeping too, so a stop requested during a check ends the
      // loop at once.
      if (changed_.wait_for(lock, interval_, [this] { return stopping_; })) break;
    }
    const auto synced = langs_->SyncTranslations();
    if (!synced) {
      if (!failing) {
        platform::log::error("Translations check failed; the loaded texts stay in use",
                             {{"error", synced.error().text()}});
      }
      failing = true;
      continue;
    }
    if (failing) platform::log::print("Translations check works again");
    failing = false;
    if (*synced) platform::log::print("Translations loaded again: their version changed");
  }
  const std::lock_guard lock(mu_);
  running_ = false;
  changed_.notify_all();
}

}  // namespace langsService
