/*
 * Answers the readiness probe by testing, in turn, the stop flag, the database and the loaded
 * translations; the first that fails names the reason. The database's answer is kept in atomics
 * shared by concurrent probes, so they need no lock and at most one of them queries at a time.
 */
#include <chrono>
#include <string>

#include "app/delivery/web/general/general.hpp"
#include "platform/http/context.hpp"

namespace general {
namespace {

constexpr const char* kReadyBody = R"({"status":"ready"})";
constexpr const char* kJSON = "application/json; charset=utf-8";

// The steady clock ignores changes to the system time, so the age of a look cannot jump.
std::int64_t steadyNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

ReadyHandler::ReadyHandler(platform::mysql::Pool* db, const langsService::LangService& langs,
                           const std::atomic<bool>& stopping)
    : db_(db), langs_(&langs), stopping_(&stopping) {}

// A look stored at 5.0 s serves a probe at 5.9 s; at 6.0 s it is no longer fresh. Until the very
// first look ends, the probes beside it read false.
bool ReadyHandler::databaseAnswers() const {
  const std::int64_t now = steadyNanos();
  const std::int64_t at = look_->at.load();
  const bool fresh = at != 0 && now - at < std::chrono::nanoseconds(kReadyCheckLifetime).count();
  // One probe looks; the others meanwhile take the last look's answer.
  if (!fresh && !look_->asking.exchange(true)) {
    const bool answered = static_cast<bool>(db_->first("SELECT 1"));
    // Stored before the time, so a probe that sees the new time also sees the new answer.
    look_->answered.store(answered);
    look_->at.store(steadyNanos());
    look_->asking.store(false);
  }
  return look_->answered.load();
}

// A stopping server skips the query, and the null test must precede `databaseAnswers`, which uses
// `db_` unchecked.
const char* ReadyHandler::notReadyReason() const {
  if (stopping_->load()) return "stopping";
  if (db_ == nullptr || !databaseAnswers()) return "database";
  if (!langs_->TextsLoaded()) return "translations";
  return nullptr;
}

void ReadyHandler::Routes(const platform::http::Group& root) const {
  root.get("/ready", [this](platform::http::Context& ctx) -> platform::Status {
    ctx.setHeader("Cache-Control", "no-store");
    if (const char* reason = notReadyReason(); reason != nullptr) {
      // A refusal in the envelope of every other one: {"error": text}.
      ctx.send(503, kJSON, std::string(R"({"error":"not ready: )") + reason + "\"}");
      return platform::okStatus();
    }
    ctx.send(200, kJSON, kReadyBody);
    return platform::okStatus();
  });
}

}  // namespace general
