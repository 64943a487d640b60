#pragma once

#include "app/config/config.hpp"
#include "app/service/authService/password_policy.hpp"
#include "platform/http/router.hpp"

namespace api {

/// GET /api/v1/settings: what the front end needs to know about this installation.
class SettingsHandler final {
 public:
  /// Registers GET /settings below `api` (the /api/v1 group), answering from `cfg`.
  void InitSettings(const platform::http::Group& api, const config::Config& cfg) const;
};

/// The password rule the front end checks in forms: the server's own policy.
inline constexpr std::string_view kPasswordRegex = authService::kPasswordPattern;

}  // namespace api
