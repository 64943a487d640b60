#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/config/config.hpp"
#include "app/model/customer.hpp"
#include "app/service/authService/store.hpp"
#include "app/service/emailService/email_service.hpp"
#include "app/view/auth.hpp"
#include "app/view/google.hpp"
#include "platform/core/error.hpp"
#include "platform/mysql/pool.hpp"

namespace authService {

/// The claims of an access token, in the order they are written.
struct JWTClaims {
  std::uint64_t UserID = 0;
  std::string Email;
  std::string Username;
  std::string CustomerRole;
  std::string FirstName;
  std::string LastName;
  std::optional<std::int64_t> ExpiresAt;  ///< exp
  std::optional<std::int64_t> NotBefore;  ///< nbf
  std::optional<std::int64_t> IssuedAt;   ///< iat
};

/// A signed-in session: the body for the client and the raw refresh token for its cookie.
struct SignIn {
  view::AuthResponse response;
  std::string refreshToken;
};

/// Issues and checks credentials and carries accounts through their life: access tokens (HS256
/// JWTs checked without the database), rotating refresh tokens stored as digests, the mail-flow
/// tokens, the password policy and hashing, and the account flows. Stateless after construction.
class AuthService final {
 public:
  /// A service on the process configuration and database handle; prepares the refresh-token
  /// table when the handle exists, ignoring any failure of that step. Mails are queued in
  /// `outbox`; a service without one fails every mail with `emailService::ErrNoOutbox`.
  static std::unique_ptr<AuthService> NewAuthService(emailService::Outbox* outbox = nullptr);
  AuthService(const config::Config& cfg, platform::mysql::Pool* db,
              emailService::Outbox* outbox = nullptr);

  /// Verifies an access token: ErrTokenExpired for a good signature past exp, ErrInvalidToken
  /// for everything else that is wrong.
  platform::Result<JWTClaims> ValidateToken(std::string_view token) const;
  /// The account with this id: ErrUserNotFound when there is none.
  platform::Result<model::Customer> GetUserByID(std::uint64_t id) const;
  /// Consumes a refresh token and issues a new sign-in.
  platform::Result<SignIn> RefreshToken(const std::string& rawToken) const;
  /// Deletes the refresh token, if any; reports nothing.
  void RevokeRefreshToken(const std::string& rawToken) const;
  /// Deletes every refresh token of the account; reports nothing.
  void RevokeAllRefreshTokens(std::uint64_t customerID) const;

  /// Password sign-in.
  platform::Result<SignIn> Login(const view::LoginRequest& req) const;
  /// Sign-up; mails the verification link.
  platform::Status Register(const view::RegisterRequest& req) const;
  /// Confirms the address with the mailed token and signs the user in.
  platform::Result<SignIn> CompleteRegistration(const view::CompleteRegistrationRequest& req) const;
  /// Mails a reset link when the account may have one; success in every other case too.
  platform::Status RequestPasswordReset(const std::string& email) const;
  /// Sets a new password with the mailed token and revokes every refresh token of the account.
  platform::Status ResetPassword(const std::string& token, const std::string& password) const;

  /// 16 random bytes as 32 lower-case hex characters: the state that ties Google's callback to
  /// the browser that started the sign-in.
  platform::Result<std::string> GenerateOAuthState() const;
  /// Google's authorization address for `state` (left out when empty), parameters in ascending
  /// key order.
  std::string GetGoogleAuthURL(const std::string& state) const;
  /// Exchanges the authorization code, reads the Google profile, finds, links or creates the
  /// account and signs it in.
  platform::Result<SignIn> HandleGoogleCallback(const std::string& code) const;
  /// The account for a Google profile: by Google id, else by e-mail (linking it), else a new one.
  /// ErrUserInactive for a switched-off account.
  platform::Result<model::Customer> findOrCreateGoogleUser(const view::GoogleUserInfo& info) const;
  /// Google's profile for the bearer `accessToken`; the answer's status is not examined.
  platform::Result<view::GoogleUserInfo> fetchGoogleUserInfo(const std::string& accessToken) const;

  /// Builds and signs an access token for the account.
  platform::Result<std::string> generateAccessToken(const model::Customer& c) const;
  /// Stores a new refresh token for the account and returns the raw token.
  platform::Result<std::string> createRefreshToken(std::uint64_t customerID) const;
  /// Access token plus refresh token plus the response body.
  platform::Result<SignIn> issueSignIn(const model::Customer& c) const;

  [[nodiscard]] const Store& store() const { return store_; }
  [[nodiscard]] const emailService::EmailService& email() const { return email_; }
  [[nodiscard]] const config::Config& config() const { return *cfg_; }

 private:
  const config::Config* cfg_;
  platform::mysql::Pool* db_;
  Store store_;
  emailService::EmailService email_;
};

/// The lower-case hex SHA-256 digest of a token's text.
std::string hashToken(std::string_view token);
/// 32 random bytes as 64 lower-case hex characters.
platform::Result<std::string> generateVerificationToken();
/// ErrInvalidPassword unless the password has 10 characters or more with a lower-case letter,
/// an upper-case letter and a digit.
platform::Status validatePassword(std::string_view password);
/// The password's bcrypt hash (cost 10); an error above 72 bytes.
platform::Result<std::string> hashPassword(std::string_view password);
/// True when the password matches the stored bcrypt hash.
bool checkPassword(std::string_view password, std::string_view storedHash);

}  // namespace authService
