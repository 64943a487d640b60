/*
 * Answers the settings request with one JSON object built from the configuration, the password
 * rule and the version. The object is serialized, wrapped in the common response envelope with a
 * translated message, and sent.
 */
#include "app/delivery/web/api/settings_handler.hpp"

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "app/utils/i18n/translations_store.hpp"
#include "app/utils/response/response.hpp"
#include "app/utils/version/version.hpp"
#include "platform/async/blocking.hpp"
#include "platform/http/context.hpp"

namespace handlers {

// The callback captures this, so the handler must outlive the registered route.
void SettingsHandler::Routes(const platform::http::Group& api) const {
  api.group("/settings").get("", [this](platform::http::Context& ctx) { return GetSettings(ctx); });
}

platform::Status SettingsHandler::GetSettings(platform::http::Context& ctx) const {
  const config::Config& cfg = *cfg_;
  // The version is read from the repository on every call; that is file I/O.
  const version::Info info = platform::async::blocking([] { return version::GetInfo(); });
  // The Google entry is only a flag, true when a client ID is configured; the ID itself is not
  // sent.
  const boost::json::object payload{
      {"app",
       {{"name", cfg.App.Name},
        {"environment", cfg.App.Environment},
        {"base_url", cfg.App.BaseURL},
        {"password_regex", kPasswordRegex}}},
      {"server", {{"port", cfg.Server.Port}, {"host", cfg.Server.Host}}},
      {"auth",
       {{"jwt_expiration", cfg.Auth.JWTExpiration},
        {"refresh_expiration", cfg.Auth.RefreshExpiration}}},
      {"features",
       {{"email_enabled", cfg.Email.Enabled},
        {"oauth_google", !cfg.OAuth.Google.ClientID.empty()}}},
      {"version", version::toJson(info)},
  };
  // The status sent is read from the response after this call, so the two steps must keep their
  // order.
  const auto envelope =
      response::Make(ctx, 200, boost::json::serialize(payload), std::optional<std::int64_t>(0),
                     i18n::T_(ctx, response::MessageOK));
  ctx.sendJson(ctx.response().status, envelope.toJson());
  return platform::okStatus();
}

}  // namespace handlers
