// The e-mail and password flows of AuthService: sign-in, sign-up with address confirmation,
// and the password reset. Mail results are ignored: a mail that cannot be sent never fails a
// flow, and the account changes stay.

#include <chrono>

#include "app/service/authService/auth_service.hpp"
#include "app/utils/responseErrors/response_errors.hpp"

namespace authService {
namespace {

using namespace responseErrors;

constexpr std::chrono::hours kVerificationTokenLife{24};
constexpr std::chrono::hours kResetTokenLife{1};
constexpr std::chrono::hours kResetMailSpacing{1};

std::string orEnglish(const std::string& lang) {
  return lang.empty() ? std::string("en") : lang;
}

bool notFound(const platform::Error& e) {
  return e.is(platform::mysql::ErrRecordNotFound);
}

}  // namespace

platform::Result<SignIn> AuthService::Login(const view::LoginRequest& req) const {
  auto account = store_.customerByEmail(req.Email);
  if (!account) {
    if (notFound(account.error())) return ErrInvalidCredentials;
    return platform::Error::wrap("database error: %w", account.error());
  }
  if (!account->IsActive) return ErrUserInactive;
  if (!account->EmailVerified) return ErrEmailNotVerified;
  if (!checkPassword(req.Password, account->Password)) return ErrInvalidCredentials;
  account->LastLoginAt = platform::now();
  (void)store_.saveCustomer(*account);
  return issueSignIn(*account);
}

platform::Status AuthService::Register(const view::RegisterRequest& req) const {
  if (store_.customerByEmail(req.Email)) return ErrEmailExists;
  if (req.Password != req.ConfirmPassword) return ErrPasswordsDoNotMatch;
  if (const auto st = validatePassword(req.Password); !st) return st.error();
  auto hash = hashPassword(req.Password);
  if (!hash) return platform::Error::wrap("failed to hash password: %w", hash.error());
  auto token = generateVerificationToken();
  if (!token)
    return platform::Error::wrap("failed to generate verification token: %w", token.error());

  model::Customer c;
  c.Email = req.Email;
  c.FirstName = req.FirstName;
  c.LastName = req.LastName;
  c.Lang = req.Lang;
  c.Password = std::move(*hash);
  c.Role = model::CustomerRole::User;
  c.Provider = model::AuthProvider::Local;
  c.EmailVerificationToken = hashToken(*token);
  c.EmailVerificationExpires = platform::now() + kVerificationTokenLife;
  if (const auto st = store_.insertCustomer(c); !st) {
    return platform::Error::wrap("failed to create user: %w", st.error());
  }
  (void)email_.SendVerificationEmail(c.Email, *token, cfg_->App.BaseURL, orEnglish(req.Lang));
  return platform::okStatus();
}

platform::Result<SignIn> AuthService::CompleteRegistration(
    const view::CompleteRegistrationRequest& req) const {
  auto account = store_.customerByVerificationToken(hashToken(req.Token));
  if (!account) {
    if (notFound(account.error())) return ErrInvalidVerificationToken;
    return platform::Error::wrap("database error: %w", account.error());
  }
  if (account->EmailVerificationExpires && *account->EmailVerificationExpires < platform::now()) {
    return ErrVerificationTokenExpired;
  }
  account->IsActive = true;
  account->EmailVerified = true;
  account->EmailVerificationToken.clear();
  account->EmailVerificationExpires.reset();
  if (const auto st = store_.saveCustomer(*account); !st) {
    return platform::Error::wrap("failed to update user: %w", st.error());
  }
  (void)email_.SendNewUserAdminNotification(account->Email, account->FullName(), cfg_->App.BaseURL);
  return issueSignIn(*account);
}

platform::Status AuthService::RequestPasswordReset(const std::string& email) const {
  auto account = store_.customerByEmail(email);
  if (!account) {
    if (notFound(account.error())) return platform::okStatus();
    return platform::Error::wrap("database error: %w", account.error());
  }
  if (!account->IsActive || !account->EmailVerified ||
      account->Provider != model::AuthProvider::Local) {
    return platform::okStatus();
  }
  const platform::TimePoint now = platform::now();
  if (account->LastPasswordResetRequest &&
      now - *account->LastPasswordResetRequest < kResetMailSpacing) {
    return platform::okStatus();
  }
  auto token = generateVerificationToken();
  if (!token) return platform::Error::wrap("failed to generate reset token: %w", token.error());
  account->PasswordResetToken = hashToken(*token);
  account->PasswordResetExpires = now + kResetTokenLife;
  account->LastPasswordResetRequest = now;
  if (const auto st = store_.saveCustomer(*account); !st) {
    return platform::Error::wrap("failed to save reset token: %w", st.error());
  }
  (void)email_.SendPasswordResetEmail(account->Email, *token, cfg_->App.BaseURL,
                                      orEnglish(account->Lang));
  return platform::okStatus();
}

platform::Status AuthService::ResetPassword(const std::string& token,
                                            const std::string& password) const {
  auto account = store_.customerByResetToken(hashToken(token));
  if (!account) {
    if (notFound(account.error())) return ErrInvalidResetToken;
    return platform::Error::wrap("database error: %w", account.error());
  }
  if (!account->PasswordResetExpires || *account->PasswordResetExpires < platform::now()) {
    return ErrResetTokenExpired;
  }
  if (const auto st = validatePassword(password); !st) return st.error();
  auto hash = hashPassword(password);
  if (!hash) return platform::Error::wrap("failed to hash password: %w", hash.error());
  account->Password = std::move(*hash);
  account->PasswordResetToken.clear();
  account->PasswordResetExpires.reset();
  if (const auto st = store_.saveCustomer(*account); !st) {
    return platform::Error::wrap("failed to update password: %w", st.error());
  }
  RevokeAllRefreshTokens(account->ID);
  return platform::okStatus();
}

}  // namespace authService
