#include "app/delivery/web/server.hpp"

#include <csignal>
#include <thread>

#include "app/db/db.hpp"
#include "app/delivery/middleware/auth/auth_middleware.hpp"
#include "app/delivery/middleware/cors.hpp"
#include "app/delivery/middleware/cross_site.hpp"
#include "app/delivery/middleware/language.hpp"
#include "app/delivery/middleware/logger.hpp"
#include "app/delivery/middleware/rate_limit.hpp"
#include "app/delivery/middleware/recover.hpp"
#include "app/delivery/middleware/security_headers.hpp"
#include "app/delivery/web/api/lang_handler.hpp"
#include "app/delivery/web/api/public/auth/auth_handler.hpp"
#include "app/delivery/web/api/restricted/admin_users_handler.hpp"
#include "app/delivery/web/api/restricted/product_description_handler.hpp"
#include "app/delivery/web/api/settings_handler.hpp"
#include "app/delivery/web/general/general.hpp"
#include "app/delivery/web/limits.hpp"
#include "app/service/authService/auth_service.hpp"
#include "app/service/langsService/lang_service.hpp"
#include "platform/log/log.hpp"

namespace web {
namespace {

/// How long a stop signal lets the requests in progress run before the process gives up.
constexpr std::chrono::seconds kShutdownDeadline{10};

}  // namespace

platform::Status Server::Setup() {
  app_->setLimits(HTTPLimits(cfg_->Limits));
  auto root = app_->group("");
  root.use(middleware::Recover());
  root.use(middleware::Logger(app_->router()));
  root.use(middleware::NoSniff());
  root.use(middleware::CORSMiddleware());
  root.use(middleware::LanguageMiddleware(langsService::LangSrv()));

  general::InitHealth(*app_, *cfg_);
  general::Favicon(*app_, *cfg_);
  general::InitSwagger(*app_);

  outbox_ = std::make_unique<emailService::Outbox>(db::DB());
  if (db::DB() != nullptr) {
    if (const auto st = outbox_->ensureTable(); !st) {
      platform::log::error("Mail outbox table not prepared", {{"error", st.error().text()}});
    }
  }

  api_ = app_->group("/api/v1");
  publicGroup_ = api_->group("/public");
  restricted_ = api_->group("/restricted");
  const platform::http::Group productTexts = restricted_->group("/product-description");
  const std::string ownOrigin = middleware::originOf(cfg_->App.BaseURL).value_or("");
  if (ownOrigin.empty()) {
    platform::log::print(
        "APP_BASE_URL is no http or https address: requests that change state "
        "are taken from pages of the address they are sent to only");
  }
  api_->use(middleware::CrossSiteGuard(
      ownOrigin,
      {platform::http::foldPath(productTexts.prefix() + std::string(restricted::kTranslatePath))}));
  // Its mails (the administrators' resend of a verification link) go through the outbox too.
  std::shared_ptr<const authService::AuthService> restrictedAuth =
      authService::AuthService::NewAuthService(outbox_.get());
  // Everything below /restricted changes the shop or costs money: approved accounts only.
  restricted_->use(middleware::AuthMiddleware(*restrictedAuth, middleware::Access::Approved));
  owned_.push_back(restrictedAuth);

  // Anyone may reload the translations, so each client address gets its rate.
  api_->use(api::kReloadPath, middleware::RateLimit(std::make_shared<middleware::RateLimiter>(
                                  cfg_->Safety.TranslationsReloadPerMinute)));
  auto langHandler = std::make_shared<const api::LangHandler>(langsService::LangSrv());
  langHandler->InitLanguage(*api_);
  owned_.push_back(langHandler);
  const api::SettingsHandler settingsHandler;
  settingsHandler.InitSettings(*api_, *cfg_);

  owned_.push_back(public_::AuthHandlerRoutes(publicGroup_->group("/auth"), *outbox_));
  owned_.push_back(restricted::ProductDescriptionHandlerRoutes(productTexts));
  // Administrators only, behind the guard of /restricted and one of its own.
  owned_.push_back(
      restricted::AdminUsersHandlerRoutes(restricted_->group("/admin/users"), *restrictedAuth));

  general::InitBo(*app_);
  return platform::okStatus();
}

platform::Status Server::Run() {
  const std::string address = cfg_->Server.Host + ":" + std::to_string(cfg_->Server.Port);
  platform::log::print("Starting server on " + address);
  platform::log::print("Swagger UI available at http://" + address + "/swagger/index.html");
  platform::log::print("OpenAPI JSON available at http://" + address + "/openapi.json");

  // Mail is queued only while it is on, and only where there is a database to queue it in.
  if (cfg_->Email.Enabled && db::DB() != nullptr) {
    outboxSender_ = std::make_unique<emailService::OutboxSender>(*outbox_, cfg_->Email);
    outboxSender_->start();
  }

  std::thread listener([this, address] {
    if (const auto st = app_->listen(address); !st) {
      platform::log::print("Server stopped: " + st.error().text());
    }
  });

  // SIGINT and SIGTERM are blocked in every thread since process start; take exactly one here.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  int received = 0;
  while (sigwait(&signals, &received) != 0) {
  }

  platform::log::print("Shutting down server...");
  const auto deadline = std::chrono::steady_clock::now() + kShutdownDeadline;
  // The sender's exchanges are cut short at once; its threads end while requests finish.
  if (outboxSender_) outboxSender_->requestStop();
  if (const auto st = app_->shutdown(kShutdownDeadline); !st) {
    platform::log::fatal("Shutdown error:" + st.error().text());
  }
  if (outboxSender_) {
    if (const auto st = outboxSender_->stop(deadline); !st) {
      platform::log::fatal("Shutdown error:" + st.error().text());
    }
  }
  listener.join();
  platform::log::print("Server exited cleanly");
  return platform::okStatus();
}

}  // namespace web
