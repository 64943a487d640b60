#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "app/config/config.hpp"
#include "app/service/emailService/outbox.hpp"
#include "app/service/emailService/outbox_sender.hpp"
#include "platform/core/error.hpp"
#include "platform/http/app.hpp"

namespace web {

/// The HTTP server of the process: the application, the configuration it serves with, the
/// route groups `Setup` fills in, and the background work beside the requests (the mail
/// outbox's sender), which runs while `Run` serves.
class Server final {
 public:
  Server(platform::http::App& app, const config::Config& cfg) : app_(&app), cfg_(&cfg) {}

  /// Registers every middleware and route, in the order requests meet them.
  platform::Status Setup();

  /// Starts the background work, serves on the configured address until SIGINT or SIGTERM,
  /// then shuts both down gracefully within one deadline. Returns only after the server has
  /// stopped; exits fatally when the shutdown overruns.
  platform::Status Run();

 private:
  platform::http::App* app_;
  const config::Config* cfg_;
  std::optional<platform::http::Group> api_;
  std::optional<platform::http::Group> publicGroup_;
  std::optional<platform::http::Group> restricted_;
  // Handlers and services built by Setup; routes refer to them for the life of the server.
  std::vector<std::shared_ptr<const void>> owned_;
  // The mail queue the account flows write to (made by Setup), and its sender (made by Run
  // when mail is on and there is a database).
  std::unique_ptr<emailService::Outbox> outbox_;
  std::unique_ptr<emailService::OutboxSender> outboxSender_;
};

/// The application's error handler: the error's own status when it is a framework HTTP error,
/// else 500, with the untranslated text as {"error": text}.
platform::Status customErrorHandler(platform::http::Context& ctx, const platform::Error& err);

}  // namespace web
