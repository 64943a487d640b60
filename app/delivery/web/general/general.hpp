#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "app/config/config.hpp"
#include "app/service/langsService/lang_service.hpp"
#include "platform/http/router.hpp"
#include "platform/mysql/pool.hpp"

/// Routes outside the API: health probe, site icon, documentation and the back-office front end.
/// Each class registers its routes on the root group.
namespace general {

/// GET /health: {"status":"ok","app":App.Name,"version":App.Version}.
class HealthHandler final {
 public:
  explicit HealthHandler(const config::Config& cfg);
  void Routes(const platform::http::Group& root) const;

 private:
  // The answer depends only on the configuration, which never changes while the process runs,
  // so every request sends the same shared text.
  std::shared_ptr<const std::string> body_;
};

/// How long one look at the database serves the readiness answers after it.
inline constexpr std::chrono::milliseconds kReadyCheckLifetime{1000};

/// GET /ready, for a balancer: 200 {"status":"ready"} while the database answered its last look
/// (at most `kReadyCheckLifetime` old) and the translations are loaded; 503 {"error":"not ready:
/// <reason>"} otherwise (database, translations), and from the moment the server begins to stop
/// (stopping). Probes in between share one look: the first probe after the lifetime asks the
/// database (`SELECT 1`) while the others answer from the last look.
class ReadyHandler final {
 public:
  /// `db` may be null (no database: never ready); `stopping` is set when the shutdown begins.
  ReadyHandler(platform::mysql::Pool* db, const langsService::LangService& langs,
               const std::atomic<bool>& stopping);
  void Routes(const platform::http::Group& root) const;

  /// Why the server is not ready, or nullptr when it is; asks the database when the last look
  /// is too old.
  [[nodiscard]] const char* notReadyReason() const;

 private:
  struct Look {
    std::atomic<std::int64_t> at{0};  // steady clock, nanoseconds; 0: never
    std::atomic<bool> answered{false};
    std::atomic<bool> asking{false};
  };

  [[nodiscard]] bool databaseAnswers() const;

  platform::mysql::Pool* db_;
  const langsService::LangService* langs_;
  const std::atomic<bool>* stopping_;
  std::unique_ptr<Look> look_ = std::make_unique<Look>();
};

/// GET /favicon.ico: the icon file below assets/public.
class FaviconHandler final {
 public:
  void Routes(const platform::http::Group& root) const;
};

/// GET /openapi.json, /swagger, /swagger/index.html and /swagger/assets.
class DocsHandler final {
 public:
  void Routes(const platform::http::Group& root) const;

 private:
  // Made at the first request for them, then held for the life of the server; responses share
  // them instead of copying. A server whose documentation nobody reads never copies the
  // document (170 KB) out of the binary nor parses it for its servers.
  struct Texts {
    std::shared_ptr<const std::string> document;
    std::shared_ptr<const std::string> page;
    std::shared_ptr<const std::string> policy;
  };
  const Texts& texts() const;

  mutable std::once_flag made_;
  mutable Texts texts_;
};

/// GET /*: files of assets/public, then of assets/public/dist, then the front end's entry page.
class FrontEndHandler final {
 public:
  void Routes(const platform::http::Group& root) const;
};

}  // namespace general
