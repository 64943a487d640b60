#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/config/config.hpp"
#include "app/model/customer.hpp"
#include "app/service/authService/store.hpp"
#include "app/service/authService/throttle.hpp"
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

/// Where a password sign-in comes from, and what the throttle answered.
struct LoginAttempt {
  std::string clientAddress;
  /// Set when the answer is ErrTooManyAttempts: how long the client must wait.
  std::chrono::seconds retryAfter{0};
};

/// Issues and checks credentials and carries accounts through their life: access tokens (HS256
/// JWTs checked without the database), rotating refresh tokens stored as digests, the mail-flow
/// tokens, the password policy and hashing, and the account flows. Stateless after construction.
class AuthService final {
 public:
  /// The server's service: warns when no access tokens can be signed and prepares the account
  /// tables when there is a database, logging (not returning) a failure of that step.
  static std::unique_ptr<AuthService> NewAuthService(const config::Config& cfg,
                                                     platform::mysql::Pool* db,
                                                     const emailService::EmailService& email);
  /// A service over `cfg`, `db` (may be null: every database step then fails) and `email`, which
  /// sends the account mails; all three must outlive it.
  AuthService(const config::Config& cfg, platform::mysql::Pool* db,
              const emailService::EmailService& email);

  /// Verifies an access token: ErrTokenExpired for a good signature past exp, ErrInvalidToken
  /// for everything else that is wrong.
  platform::Result<JWTClaims> ValidateToken(std::string_view token) const;
  /// The account with this id: ErrUserNotFound when there is none.
  platform::Result<model::Customer> GetUserByID(std::uint64_t id) const;
  /// The account an access token stands for, for the guard: ErrInvalidToken or ErrTokenExpired
  /// for a bad token, also one signed out or issued before the account's sessions were ended;
  /// ErrUserNotFound when the account is gone; ErrServiceUnavailable when it cannot be read.
  platform::Result<model::Customer> Authenticate(std::string_view token) const;
  /// Whether the account may change the shop: an administrator, an account an administrator
  /// approved, or a verified account of a domain that is approved as a whole.
  [[nodiscard]] bool IsApproved(const model::Customer& c) const;
  /// Consumes a refresh token and issues a new sign-in.
  platform::Result<SignIn> RefreshToken(const std::string& rawToken) const;
  /// Deletes the refresh token and the tokens of its chain, if any; reports nothing.
  void RevokeRefreshToken(const std::string& rawToken) const;
  /// Ends one session: the refresh token's chain and, when it is valid, the access token.
  void SignOut(const std::string& accessToken, const std::string& refreshToken) const;
  /// Ends every session of the account: its access tokens stop working, its refresh tokens go.
  platform::Status SignOutEverywhere(std::uint64_t customerID) const;
  /// Deletes every refresh token of the account; reports nothing.
  void RevokeAllRefreshTokens(std::uint64_t customerID) const;

  /// Password sign-in, throttled per account and per client address.
  platform::Result<SignIn> Login(const view::LoginRequest& req, LoginAttempt& attempt) const;
  /// Sign-up; mails the verification link. An unverified address whose link has expired is
  /// taken over by the new sign-up.
  platform::Status Register(const view::RegisterRequest& req) const;
  /// Mails a new verification link to an unverified local account; success in every case.
  platform::Status ResendVerification(const std::string& email) const;
  /// Confirms the address with the mailed token and signs the user in.
  platform::Result<SignIn> CompleteRegistration(const view::CompleteRegistrationRequest& req) const;
  /// Mails a reset link when the account may have one (also an unverified local account);
  /// success in every other case too.
  platform::Status RequestPasswordReset(const std::string& email) const;
  /// Sets a new password with the mailed token (which proves the address) and ends every
  /// session of the account.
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

  /// Builds and signs an access token for the account; never issued before the account's
  /// sessions were last ended, so that it outlives that cut.
  platform::Result<std::string> generateAccessToken(const model::Customer& c) const;
  /// Stores a new refresh token for the account and returns the raw token.
  platform::Result<std::string> createRefreshToken(std::uint64_t customerID,
                                                   std::uint64_t family = 0) const;
  /// Access token plus refresh token plus the response body; `family` continues a refresh-token
  /// chain (0: a new one).
  platform::Result<SignIn> issueSignIn(const model::Customer& c, std::uint64_t family = 0) const;

  [[nodiscard]] const Store& store() const { return store_; }
  [[nodiscard]] const emailService::EmailService& email() const { return *email_; }
  [[nodiscard]] const config::Config& config() const { return *cfg_; }

 private:
  const config::Config* cfg_;
  platform::mysql::Pool* db_;
  Store store_;
  Throttle throttle_;
  const emailService::EmailService* email_;
};

/// The lower-case hex SHA-256 digest of a token's text.
std::string hashToken(std::string_view token);
/// 32 random bytes as 64 lower-case hex characters.
platform::Result<std::string> generateVerificationToken();
/// ErrInvalidPassword unless the password has 10 characters or more with a lower-case letter,
/// an upper-case letter and a digit, and at most 72 bytes (bcrypt reads no further).
platform::Status validatePassword(std::string_view password);
/// The password's bcrypt hash (cost 10); an error above 72 bytes.
platform::Result<std::string> hashPassword(std::string_view password);
/// True when the password matches the stored bcrypt hash. Without a usable hash the same work is
/// done against a hash of nothing, so that the answer's timing does not tell an account exists.
bool checkPassword(std::string_view password, std::string_view storedHash);

/// The first problem of a sign-up's fields before anything is stored: ErrInvalidBody for a name
/// over 100 characters, an address that is not one, or a language code that is not one of
/// `installed` (an empty code means English); ErrInvalidPassword for a weak or too long
/// password.
platform::Status validateRegistration(const view::RegisterRequest& req,
                                      const std::vector<std::string>& installed);
/// Whether `email` is one address: a local part and a domain with a dot, no blanks, quotes,
/// angle brackets or control characters, at most 254 bytes.
bool isEmailAddress(std::string_view email);
/// The earliest `iat` (seconds) an access token may carry after the account's sessions were
/// ended at `cut`: the next whole second, so that every token issued before the cut, also in
/// its own second, is older.
std::int64_t sessionsCutSeconds(platform::TimePoint cut);

}  // namespace authService
