#pragma once

#include "app/config/config.hpp"
#include "app/service/authService/password_policy.hpp"
#include "platform/http/router.hpp"

namespace handlers {

/// GET /api/v1/settings: what the front end needs to know about this installation.
class SettingsHandler final {
 public:
  explicit SettingsHandler(const config::Config& cfg) : cfg_(&cfg) {}

  /// Registers GET /settings below `api` (the /api/v1 group), answering from the configuration.
  void Routes(const platform::http::Group& api) const;

  platform::Status GetSettings(platform::http::Context& ctx) const;

 private:
  const config::Config* cfg_;
};

/// The password rule the front end checks in forms: the server's own policy.
inline constexpr std::string_view kPasswordRegex = authService::kPasswordPattern;

}  // namespace handlers
