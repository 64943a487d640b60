#include "app/delivery/web/server.hpp"

#include <malloc.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <thread>
#include <utility>

#include "app/db/db.hpp"
#include "app/delivery/middleware/auth/auth_middleware.hpp"
#include "app/delivery/middleware/client_address.hpp"
#include "app/delivery/middleware/cors.hpp"
#include "app/delivery/middleware/cross_site.hpp"
#include "app/delivery/middleware/language.hpp"
#include "app/delivery/middleware/logger.hpp"
#include "app/delivery/middleware/rate_limit.hpp"
#include "app/delivery/middleware/recover.hpp"
#include "app/delivery/middleware/security_headers.hpp"
#include "app/delivery/web/limits.hpp"
#include "platform/log/log.hpp"

namespace web {
namespace {

/// How long a stop signal lets the requests in progress run before the process gives up.
constexpr std::chrono::seconds kShutdownDeadline{10};

/// The longest SERVER_STOP_DELAY_SECONDS is taken as: an hour is far beyond any balancer's probe
/// interval, and a larger figure is a mistake that must not hold a stop for days.
constexpr std::int64_t kMaxStopDelaySeconds = 3600;

}  // namespace

Server::Server(platform::http::App& app, config::Config cfg, Database database)
    : app_(&app),
      cfg_(std::move(cfg)),
      db_(database == Database::Connect ? db::Connect(cfg_.Database) : nullptr),
      langs_(db_.get(), texts_) {}

Server::~Server() = default;

platform::Status Server::Setup() {
  app_->setLimits(HTTPLimits(cfg_.Limits));
  const platform::http::Group root = app_->group("");
  root.use(middleware::Recover());
  // Before the request log, so that it, the rate limits and the throttle see the client behind a
  // trusted balancer.
  root.use(middleware::ClientAddress(middleware::TrustedProxies(cfg_.Server.TrustedProxies)));
  root.use(middleware::Logger(app_->router()));
  root.use(middleware::NoSniff());
  // Before the language middleware: a balancer's probe costs no statement but the shared look.
  ready_.emplace(db_.get(), langs_, stopping_).Routes(root);
  root.use(middleware::CORSMiddleware());
  root.use(middleware::LanguageMiddleware(langs_));

  health_.emplace(cfg_).Routes(root);
  favicon_.emplace().Routes(root);
  docs_.emplace().Routes(root);

  if (db_ != nullptr) {
    if (const auto st = langs_.EnsureVersionTable(); !st) {
      platform::log::error("Translations version table not prepared",
                           {{"error", st.error().text()}});
    }
  }
  outbox_ = std::make_unique<emailService::Outbox>(db_.get());
  if (db_ != nullptr) {
    if (const auto st = outbox_->ensureTable(); !st) {
      platform::log::error("Mail outbox table not prepared", {{"error", st.error().text()}});
    }
  }
  email_ = std::make_unique<emailService::EmailService>(cfg_.Email, outbox_.get(), langs_);

  const platform::http::Group apiV1 = app_->group("/api/v1");
  const platform::http::Group publicGroup = apiV1.group("/public");
  const platform::http::Group restricted = apiV1.group("/restricted");
  const platform::http::Group productTexts = restricted.group("/product-description");
  const std::string ownOrigin = middleware::originOf(cfg_.App.BaseURL).value_or("");
  if (ownOrigin.empty()) {
    platform::log::print(
        "APP_BASE_URL is no http or https address: requests that change state "
        "are taken from pages of the address they are sent to only");
  }
  apiV1.use(middleware::CrossSiteGuard(
      ownOrigin,
      {platform::http::foldPath(productTexts.prefix() + std::string(restricted::kTranslatePath))}));
  // One service for the public sign-in routes, every guard and the administrators' routes.
  auth_ = authService::AuthService::NewAuthService(cfg_, db_.get(), *email_);
  // Everything below /restricted changes the shop or costs money: approved accounts only.
  restricted.use(middleware::AuthMiddleware(*auth_, middleware::Access::Approved));

  // Anyone may reload the translations, so each client address gets its rate.
  apiV1.use(handlers::kReloadPath, middleware::RateLimit(std::make_shared<middleware::RateLimiter>(
                                       cfg_.Safety.TranslationsReloadPerMinute)));
  languages_.emplace(langs_).Routes(apiV1);
  settings_.emplace(cfg_).Routes(apiV1);
  authHandler_.emplace(*auth_, cfg_).Routes(publicGroup.group("/auth"));

  products_ = productDescriptionService::ProductDescriptionService::New(cfg_, db_.get(), langs_);
  // The review of the jobs' proposals saves through the product service; a person's own save
  // marks what it wrote as reviewed.
  review_ = std::make_unique<translationJobsService::ProposalReview>(db_.get(), *products_);
  productHandler_.emplace(*products_, cfg_, review_.get()).Routes(productTexts);

  // Administrators only, behind the guard of /restricted and one of its own.
  users_ = std::make_unique<usersService::UsersService>(*auth_, db_.get());
  adminUsers_.emplace(*users_, *auth_).Routes(restricted.group("/admin/users"));

  jobs_ = std::make_unique<translationJobsService::TranslationJobsService>(
      db_.get(), translationJobsService::TokenPrices{cfg_.TranslationJobs.PriceInputPerMillion,
                                                     cfg_.TranslationJobs.PriceOutputPerMillion});
  if (db_ != nullptr) {
    if (const auto st = translationJobsService::ensureTables(db_.get()); !st) {
      platform::log::error("Translation job tables not prepared", {{"error", st.error().text()}});
    }
  }
  if (db_ != nullptr) {
    // Every table the server owns exists by now; each needs its primary key on a cluster.
    if (const auto st = db::ensurePrimaryKeys(db_.get()); !st) {
      platform::log::error("Primary keys not checked", {{"error", st.error().text()}});
    }
  }
  const platform::http::Group translationJobs = restricted.group("/translation-jobs");
  jobsHandler_.emplace(*jobs_).Routes(translationJobs);
  proposalsHandler_.emplace(*review_).Routes(translationJobs);
  jobEventsHandler_.emplace(*jobs_).Routes(translationJobs);
  // What is missing, stale or unreviewed per language, from the rows and the jobs' provenance.
  catalogueStatus_ = std::make_unique<translationJobsService::CatalogueStatus>(db_.get(), &langs_);
  catalogueStatusHandler_.emplace(*catalogueStatus_).Routes(productTexts);
  glossary_ = std::make_unique<translationJobsService::GlossaryService>(db_.get());
  glossaryHandler_.emplace(*glossary_).Routes(translationJobs);

  frontEnd_.emplace().Routes(root);
  return platform::okStatus();
}

void Server::LoadTranslations() const {
  if (const auto st = langs_.LoadTranslations(); !st) {
    platform::log::print("Warning: Failed to load translations on startup: " + st.error().text());
  } else {
    platform::log::print("Translations loaded successfully on startup");
  }
}

void Server::awaitStopSignal(std::optional<std::chrono::seconds> atMost) {
  // SIGINT and SIGTERM are blocked in every thread since process start; take exactly one here.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  if (!atMost) {
    int received = 0;
    while (sigwait(&signals, &received) != 0) {
    }
    return;
  }
  const auto until = std::chrono::steady_clock::now() + *atMost;
  for (;;) {
    const auto left = until - std::chrono::steady_clock::now();
    if (left <= std::chrono::nanoseconds::zero()) return;
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(left);
    const timespec wait{static_cast<time_t>(whole.count()),
                        static_cast<long>(std::chrono::nanoseconds(left - whole).count())};
    if (sigtimedwait(&signals, nullptr, &wait) >= 0) return;
    // EAGAIN is the end of the wait; EINTR (another signal's handler) waits for the rest.
    if (errno != EINTR) return;
  }
}

platform::Status Server::Run() {
  const std::string address = cfg_.Server.Host + ":" + std::to_string(cfg_.Server.Port);
  platform::log::print("Starting server on " + address);
  platform::log::print("Swagger UI available at http://" + address + "/swagger/index.html");
  platform::log::print("OpenAPI JSON available at http://" + address + "/openapi.json");
  // The start-up's statements (tables ensured, keys checked, the catalogue and the texts read)
  // ran once; requests prepare what they use. What they and the start-up's other temporaries
  // held goes back to the system before the server settles.
  if (db_ != nullptr) db_->forgetStatements();
  malloc_trim(0);

  // Mail is queued only while it is on, and only where there is a database to queue it in.
  if (cfg_.Email.Enabled && db_ != nullptr) {
    outboxSender_ = std::make_unique<emailService::OutboxSender>(*outbox_, *email_);
    outboxSender_->start();
  }
  // A reload on another server reaches this one at its next check.
  if (db_ != nullptr && cfg_.I18n.TranslationsSyncSeconds > 0) {
    translationsSync_ = std::make_unique<langsService::TranslationsSync>(
        langs_, std::chrono::seconds(cfg_.I18n.TranslationsSyncSeconds));
    translationsSync_->start();
  }

  if (cfg_.TranslationJobs.Workers && db_ != nullptr) {
    std::vector<std::string> ignored;  // named at start by the product service already
    translationJobsService::WorkerParts parts{
        products_.get(), &langs_,
        productDescriptionService::OpenAIClient(
            productDescriptionService::openAIConfigFrom(cfg_.OpenAI)),
        productDescriptionService::markupPolicyFrom(cfg_.Safety.ProductHTMLIframeHosts, &ignored)};
    jobWorkers_ = std::make_unique<translationJobsService::JobWorkers>(*db_, std::move(parts),
                                                                       cfg_.TranslationJobs);
    jobWorkers_->start();
  }

  std::thread listener([this, address] {
    if (const auto st = app_->listen(address); !st) {
      platform::log::print("Server stopped: " + st.error().text());
    }
  });

  awaitStopSignal(std::nullopt);
  // Not ready from now on, before anything drains, so a balancer that probes sends no more.
  stopping_.store(true);
  if (const std::int64_t delay = std::min(cfg_.Server.StopDelaySeconds, kMaxStopDelaySeconds);
      delay > 0) {
    // Requests are served as before meanwhile: a balancer that has not probed yet still sends
    // some, and they must not meet a closed port.
    platform::log::print("Stop signal received: not ready, closing in " + std::to_string(delay) +
                         " s (a second signal closes at once)");
    awaitStopSignal(std::chrono::seconds(delay));
  }
  platform::log::print("Shutting down server...");
  const auto deadline = std::chrono::steady_clock::now() + kShutdownDeadline;
  if (translationsSync_) translationsSync_->requestStop();
  // The sender's exchanges are cut short at once; its threads end while requests finish.
  if (outboxSender_) outboxSender_->requestStop();
  // No new items from now on; the calls in flight get until shortly before the deadline.
  if (jobWorkers_) jobWorkers_->requestStop(deadline);
  if (const auto st = app_->shutdown(kShutdownDeadline); !st) {
    platform::log::fatal("Shutdown error:" + st.error().text());
  }
  if (outboxSender_) {
    if (const auto st = outboxSender_->stop(deadline); !st) {
      platform::log::fatal("Shutdown error:" + st.error().text());
    }
  }
  if (jobWorkers_) {
    if (const auto st = jobWorkers_->stop(deadline); !st) {
      platform::log::fatal("Shutdown error:" + st.error().text());
    }
  }
  if (translationsSync_) {
    if (const auto st = translationsSync_->stop(deadline); !st) {
      platform::log::fatal("Shutdown error:" + st.error().text());
    }
  }
  listener.join();
  platform::log::print("Server exited cleanly");
  return platform::okStatus();
}

}  // namespace web
