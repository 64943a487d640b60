#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

#include "app/config/config.hpp"
#include "app/delivery/web/api/lang_handler.hpp"
#include "app/delivery/web/api/public/auth/auth_handler.hpp"
#include "app/delivery/web/api/restricted/admin_users_handler.hpp"
#include "app/delivery/web/api/restricted/catalogue_status_handler.hpp"
#include "app/delivery/web/api/restricted/product_description_handler.hpp"
#include "app/delivery/web/api/restricted/translation_glossary_handler.hpp"
#include "app/delivery/web/api/restricted/translation_job_events_handler.hpp"
#include "app/delivery/web/api/restricted/translation_jobs_handler.hpp"
#include "app/delivery/web/api/restricted/translation_proposals_handler.hpp"
#include "app/delivery/web/api/settings_handler.hpp"
#include "app/delivery/web/general/general.hpp"
#include "app/service/authService/auth_service.hpp"
#include "app/service/emailService/email_service.hpp"
#include "app/service/emailService/outbox.hpp"
#include "app/service/emailService/outbox_sender.hpp"
#include "app/service/langsService/lang_service.hpp"
#include "app/service/langsService/translations_sync.hpp"
#include "app/service/productDescriptionService/product_description_service.hpp"
#include "app/service/translationJobsService/catalogue_status.hpp"
#include "app/service/translationJobsService/glossary_service.hpp"
#include "app/service/translationJobsService/job_workers.hpp"
#include "app/service/translationJobsService/proposal_review.hpp"
#include "app/service/translationJobsService/translation_jobs_service.hpp"
#include "app/service/usersService/users_service.hpp"
#include "app/utils/i18n/translations_store.hpp"
#include "platform/core/error.hpp"
#include "platform/http/app.hpp"
#include "platform/mysql/pool.hpp"

namespace web {

/// Whether the server connects to the configured database or runs without one.
enum class Database { Connect, None };

/// The server of the process and the one place that builds its parts. It owns the
/// configuration, the database pool, the translation store and every service and handler, and
/// hands them to each other by reference; nothing reaches them any other way. The parts are made
/// in the order the start-up log shows: the pool and the language service by the constructor,
/// the rest by `Setup` as it registers the routes that use them. The background work beside the
/// requests (the mail outbox's sender, the translation job workers, the check of the translations'
/// version) runs while `Run` serves.
class Server final {
 public:
  /// Takes the configuration and makes the first parts: the database pool (one attempt, logged;
  /// none after a failure or with `Database::None`), the empty translation store and the
  /// language service over both.
  Server(platform::http::App& app, config::Config cfg, Database database = Database::Connect);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server();

  /// Makes the other services and the handlers and registers every middleware and route, in the
  /// order requests meet them.
  platform::Status Setup();

  /// The start-up load of the translations, reported in the log; a failure is not fatal.
  void LoadTranslations() const;

  /// Starts the background work, serves on the configured address until SIGINT or SIGTERM,
  /// answers the readiness probe 503 from then on and serves on for SERVER_STOP_DELAY_SECONDS
  /// (a second signal cuts that short), then shuts both down gracefully within one deadline.
  /// Returns only after the server has stopped; exits fatally when the shutdown overruns.
  platform::Status Run();

 private:
  /// Waits for SIGINT or SIGTERM, for at most `atMost` when it is given.
  static void awaitStopSignal(std::optional<std::chrono::seconds> atMost);

  platform::http::App* app_;
  const config::Config cfg_;
  // Null when the connection attempt at start failed; every database step then fails.
  std::unique_ptr<platform::mysql::Pool> db_;
  i18n::TranslationsStore texts_;
  langsService::LangService langs_;
  // Set when the shutdown begins: from then on the readiness probe answers 503.
  std::atomic<bool> stopping_{false};

  // Made by Setup in this order; the handlers refer to the services, the routes to the handlers.
  std::unique_ptr<emailService::Outbox> outbox_;
  std::unique_ptr<emailService::EmailService> email_;
  std::unique_ptr<authService::AuthService> auth_;
  std::unique_ptr<productDescriptionService::ProductDescriptionService> products_;
  std::unique_ptr<translationJobsService::ProposalReview> review_;
  std::unique_ptr<usersService::UsersService> users_;
  std::unique_ptr<translationJobsService::TranslationJobsService> jobs_;
  std::unique_ptr<translationJobsService::CatalogueStatus> catalogueStatus_;
  std::unique_ptr<translationJobsService::GlossaryService> glossary_;
  std::optional<general::HealthHandler> health_;
  std::optional<general::ReadyHandler> ready_;
  std::optional<general::FaviconHandler> favicon_;
  std::optional<general::DocsHandler> docs_;
  std::optional<handlers::LangHandler> languages_;
  std::optional<handlers::SettingsHandler> settings_;
  std::optional<public_::AuthHandler> authHandler_;
  std::optional<restricted::ProductDescriptionHandler> productHandler_;
  std::optional<restricted::AdminUsersHandler> adminUsers_;
  std::optional<restricted::TranslationJobsHandler> jobsHandler_;
  std::optional<restricted::TranslationProposalsHandler> proposalsHandler_;
  std::optional<restricted::TranslationJobEventsHandler> jobEventsHandler_;
  std::optional<restricted::CatalogueStatusHandler> catalogueStatusHandler_;
  std::optional<restricted::TranslationGlossaryHandler> glossaryHandler_;
  std::optional<general::FrontEndHandler> frontEnd_;
  // Made by Run when mail is on and there is a database.
  std::unique_ptr<emailService::OutboxSender> outboxSender_;
  // Made by Run when the workers are on and there is a database.
  std::unique_ptr<translationJobsService::JobWorkers> jobWorkers_;
  // Made by Run when there is a database and TRANSLATIONS_SYNC_SECONDS is above 0.
  std::unique_ptr<langsService::TranslationsSync> translationsSync_;
};

/// The application's error handler: the error's own status when it is a framework HTTP error,
/// else 500, with the untranslated text as {"error": text}.
platform::Status customErrorHandler(platform::http::Context& ctx, const platform::Error& err);

}  // namespace web
