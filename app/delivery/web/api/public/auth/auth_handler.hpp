#pragma once

#include <memory>
#include <string>

#include "app/config/config.hpp"
#include "app/service/authService/auth_service.hpp"
#include "platform/http/context.hpp"
#include "platform/http/router.hpp"

// The C++ namespace of the public API handlers; `public` itself is a keyword.
namespace public_ {

/// The sign-in, sign-up, confirmation, password-reset, refresh, sign-out, Google sign-in and
/// current-user endpoints below /api/v1/public/auth, with their cookies.
class AuthHandler final {
 public:
  AuthHandler(const authService::AuthService& authService, const config::Config& cfg)
      : authService_(&authService), config_(&cfg) {}

  /// Registers the public routes on `group` (/api/v1/public/auth), then the guard over the same
  /// service, then GET /me and POST /logout-everywhere behind it.
  void Routes(const platform::http::Group& group) const;

  platform::Status Login(platform::http::Context& ctx) const;
  platform::Status Register(platform::http::Context& ctx) const;
  platform::Status CompleteRegistration(platform::http::Context& ctx) const;
  platform::Status ForgotPassword(platform::http::Context& ctx) const;
  platform::Status ResetPassword(platform::http::Context& ctx) const;
  /// Ends the presented session: its refresh token's chain (cookie or JSON body) and its access
  /// token (bearer or cookie).
  platform::Status Logout(platform::http::Context& ctx) const;
  /// Ends every session of the signed-in account (behind the guard).
  platform::Status LogoutEverywhere(platform::http::Context& ctx) const;
  /// Mails a new verification link to an unconfirmed account; the same answer for any address.
  platform::Status ResendVerification(platform::http::Context& ctx) const;
  platform::Status RefreshToken(platform::http::Context& ctx) const;
  platform::Status Me(platform::http::Context& ctx) const;
  /// Stores a fresh state in the oauth_state cookie and redirects (303) to Google.
  platform::Status GoogleLogin(platform::http::Context& ctx) const;
  /// Checks the state against the cookie, signs the Google user in and redirects (303) to the
  /// front end in the account's language; failures are answered as JSON.
  platform::Status GoogleCallback(platform::http::Context& ctx) const;

  /// Sets access_token, refresh_token (when given) and is_authenticated.
  void setAuthCookies(platform::http::Context& ctx, const std::string& accessToken,
                      const std::string& refreshToken) const;
  /// Sets the three cookies empty, expired an hour ago.
  void clearAuthCookies(platform::http::Context& ctx) const;

  [[nodiscard]] const authService::AuthService& service() const { return *authService_; }
  [[nodiscard]] const config::Config& config() const { return *config_; }

 private:
  const authService::AuthService* authService_;
  const config::Config* config_;
};

}  // namespace public_
