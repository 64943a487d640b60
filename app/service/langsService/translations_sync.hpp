#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/service/langsService/lang_service.hpp"
#include "platform/core/error.hpp"

namespace langsService {

/// The periodic check that makes a reload on any server reach this one: a thread of its own
/// asks `LangService::SyncTranslations` every interval, so the I/O threads never wait for it.
/// A failed check (the database unreachable, the texts unreadable) is logged once, and once
/// again when checks succeed again; meanwhile the server keeps the texts it has.
class TranslationsSync final {
 public:
  TranslationsSync(const LangService& langs, std::chrono::milliseconds interval)
      : langs_(&langs), interval_(interval) {}
  TranslationsSync(const TranslationsSync&) = delete;
  TranslationsSync& operator=(const TranslationsSync&) = delete;
  /// Stops the thread if it still runs.
  ~TranslationsSync();

  /// Starts the thread; the first check comes one interval after it.
  void start();
  /// Ends the wait between checks and lets the thread end after the check under way.
  void requestStop();
  /// `requestStop`, then waits for the thread until `deadline`; an error when it still runs (a
  /// check stuck in a statement), and then the thread is left running.
  platform::Status stop(std::chrono::steady_clock::time_point deadline);

 private:
  void work();

  const LangService* langs_;
  std::chrono::milliseconds interval_;
  std::mutex mu_;  // guards stopping_ and running_
  std::condition_variable changed_;
  bool stopping_ = false;
  bool running_ = false;
  std::thread thread_;
};

}  // namespace langsService
