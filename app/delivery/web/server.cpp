#include "app/delivery/web/server.hpp"

#include <csignal>
#include <thread>

#include "app/delivery/middleware/auth/auth_middleware.hpp"
#include "app/delivery/middleware/cors.hpp"
#include "app/delivery/middleware/language.hpp"
#include "app/delivery/middleware/logger.hpp"
#include "app/delivery/middleware/recover.hpp"
#include "app/delivery/web/api/lang_handler.hpp"
#include "app/delivery/web/api/public/auth/auth_handler.hpp"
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
  root.use(middleware::CORSMiddleware());
  root.use(middleware::LanguageMiddleware(langsService::LangSrv()));

  general::InitHealth(*app_, *cfg_);
  general::Favicon(*app_, *cfg_);
  general::InitSwagger(*app_);

  api_ = app_->group("/api/v1");
  publicGroup_ = api_->group("/public");
  restricted_ = api_->group("/restricted");
  std::shared_ptr<const authService::AuthService> restrictedAuth =
      authService::AuthService::NewAuthService();
  restricted_->use(middleware::AuthMiddleware(*restrictedAuth));
  owned_.push_back(restrictedAuth);

  auto langHandler = std::make_shared<const api::LangHandler>(langsService::LangSrv());
  langHandler->InitLanguage(*api_);
  owned_.push_back(langHandler);
  const api::SettingsHandler settingsHandler;
  settingsHandler.InitSettings(*api_, *cfg_);

  owned_.push_back(public_::AuthHandlerRoutes(publicGroup_->group("/auth")));
  owned_.push_back(
      restricted::ProductDescriptionHandlerRoutes(restricted_->group("/product-description")));

  general::InitBo(*app_);
  return platform::okStatus();
}

platform::Status Server::Run() {
  const std::string address = cfg_->Server.Host + ":" + std::to_string(cfg_->Server.Port);
  platform::log::print("Starting server on " + address);
  platform::log::print("Swagger UI available at http://" + address + "/swagger/index.html");
  platform::log::print("OpenAPI JSON available at http://" + address + "/openapi.json");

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
  if (const auto st = app_->shutdown(kShutdownDeadline); !st) {
    platform::log::fatal("Shutdown error:" + st.error().text());
  }
  listener.join();
  platform::log::print("Server exited cleanly");
  return platform::okStatus();
}

}  // namespace web
