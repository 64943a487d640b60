// The e-mail and password flows of AuthService: sign-in, sign-up with address confirmation,
// and the password reset. Mail results are ignored: a mail that cannot be sent never fails a
// flow, and the account changes stay.
//
// Each flow changes only its own columns, with one conditional statement where it acts on what
// it read (a token, the password hash it checked); when that statement changes no row, someone
// else was first and the flow answers as if it had lost a race on one server.

#include <chrono>

#include "app/db/db.hpp"
#include "app/service/authService/auth_service.hpp"
#include "app/utils/responseErrors/response_errors.hpp"

namespace authService {
namespace {

using namespace responseErrors;

constexpr std::chrono::hours kVerificationTokenLife{24};
constexpr std::chrono::hours kResetTokenLife{1};
constexpr std::chrono::hours kResetMailSpacing{1};
/// A new verification link is mailed at most this often.
constexpr std::chrono::minutes kVerificationMailSpacing{1};

std::string orEnglish(const std::string& lang) {
  return lang.empty() ? std::string("en") : lang;
}

bool notFound(const platform::Error& e) {
  return e.is(platform::mysql::ErrRecordNotFound);
}

using db::databaseError;

}  // namespace

platform::Result<SignIn> AuthService::Login(const view::LoginRequest& req,
                                            LoginAttempt& attempt) const {
  const Throttle::Keys keys = Throttle::keysFor(req.Email, attempt.clientAddress);
  const platform::TimePoint started = platform::now();
  auto wait = throttle_.retryAfter(keys, started);
  if (!wait) return databaseError(wait.error());
  if (wait->count() > 0) {
    attempt.retryAfter = *wait;
    return ErrTooManyAttempts;
  }

  auto account = store_.customerByEmail(req.Email);
  if (!account && !notFound(account.error())) return databaseError(account.error());
  // An unknown address costs the same hashing as a known one, and every refusal comes after it.
  const std::string storedHash = account ? account->Password : std::string();
  if (!checkPassword(req.Password, storedHash)) {
    throttle_.recordFailure(keys, started);
    return ErrInvalidCredentials;
  }
  if (!account->IsActive) return ErrUserInactive;
  if (!account->EmailVerified) return ErrEmailNotVerified;
  const platform::TimePoint at = platform::now();
  auto recorded = store_.recordPasswordSignIn(account->ID, storedHash, at);
  if (!recorded) return databaseError(recorded.error());
  // The password changed or the account was switched off while the hash was checked.
  if (!*recorded) return ErrInvalidCredentials;
  throttle_.recordSuccess(keys);
  account->LastLoginAt = at;
  return issueSignIn(*account);
}

platform::Status AuthService::Register(const view::RegisterRequest& req) const {
  auto existing = store_.customerByEmail(req.Email);
  if (!existing && !notFound(existing.error())) {
    return platform::Error::wrap("failed to create user: %w", existing.error());
  }
  const platform::TimePoint now = platform::now();
  // An address stays taken while it is verified or its verification link still works; after
  // that, whoever registers it again takes the account over.
  if (existing &&
      (existing->EmailVerified || existing->Provider != model::AuthProvider::Local ||
       !existing->EmailVerificationExpires || *existing->EmailVerificationExpires >= now)) {
    return ErrEmailExists;
  }
  if (req.Password != req.ConfirmPassword) return ErrPasswordsDoNotMatch;
  if (const auto st = validateRegistration(req, cfg_->I18n.Langs); !st) return st.error();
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
  c.EmailVerificationExpires = now + kVerificationTokenLife;
  if (existing) {
    c.ID = existing->ID;
    if (c.Lang.empty()) c.Lang = "en";
    auto replaced = store_.replaceExpiredRegistration(c, now);
    if (!replaced) return platform::Error::wrap("failed to create user: %w", replaced.error());
    if (!*replaced) return ErrEmailExists;
  } else if (const auto st = store_.insertCustomer(c); !st) {
    return platform::Error::wrap("failed to create user: %w", st.error());
  }
  (void)email_->SendVerificationEmail(c.Email, *token, cfg_->App.BaseURL, orEnglish(req.Lang));
  return platform::okStatus();
}

platform::Status AuthService::ResendVerification(const std::string& email) const {
  auto account = store_.customerByEmail(email);
  if (!account) {
    if (notFound(account.error())) return platform::okStatus();
    return databaseError(account.error());
  }
  if (account->EmailVerified || account->Provider != model::AuthProvider::Local) {
    return platform::okStatus();
  }
  auto token = generateVerificationToken();
  if (!token)
    return platform::Error::wrap("failed to generate verification token: %w", token.error());
  const platform::TimePoint expires = platform::now() + kVerificationTokenLife;
  // A token issued less than the spacing ago expires later than this.
  auto renewed = store_.renewVerificationToken(account->ID, hashToken(*token), expires,
                                               expires - kVerificationMailSpacing);
  if (!renewed) return databaseError(renewed.error());
  if (!*renewed) return platform::okStatus();
  (void)email_->SendVerificationEmail(account->Email, *token, cfg_->App.BaseURL,
                                      orEnglish(account->Lang));
  return platform::okStatus();
}

platform::Result<SignIn> AuthService::CompleteRegistration(
    const view::CompleteRegistrationRequest& req) const {
  const std::string digest = hashToken(req.Token);
  auto account = store_.customerByVerificationToken(digest);
  if (!account) {
    if (notFound(account.error())) return ErrInvalidVerificationToken;
    return databaseError(account.error());
  }
  const platform::TimePoint now = platform::now();
  if (account->EmailVerificationExpires && *account->EmailVerificationExpires < now) {
    return ErrVerificationTokenExpired;
  }
  // Of several presentations of one token only the one that spends it goes on.
  auto consumed = store_.consumeVerificationToken(account->ID, digest, now);
  if (!consumed) return platform::Error::wrap("failed to update user: %w", consumed.error());
  if (!*consumed) return ErrInvalidVerificationToken;
  account->EmailVerified = true;
  account->EmailVerificationToken.clear();
  account->EmailVerificationExpires.reset();
  if (!account->IsActive) return ErrUserInactive;
  if (!account->Approved && IsApproved(*account)) (void)store_.approve(account->ID, 0);
  (void)email_->SendNewUserAdminNotification(account->Email, account->FullName(),
                                             cfg_->App.BaseURL);
  return issueSignIn(*account);
}

platform::Status AuthService::RequestPasswordReset(const std::string& email) const {
  auto account = store_.customerByEmail(email);
  if (!account) {
    if (notFound(account.error())) return platform::okStatus();
    return databaseError(account.error());
  }
  if (!account->IsActive || account->Provider != model::AuthProvider::Local) {
    return platform::okStatus();
  }
  const platform::TimePoint now = platform::now();
  if (account->LastPasswordResetRequest &&
      now - *account->LastPasswordResetRequest < kResetMailSpacing) {
    return platform::okStatus();
  }
  auto token = generateVerificationToken();
  if (!token) return platform::Error::wrap("failed to generate reset token: %w", token.error());
  // Several requests at once mail one link: the first to store its token wins the spacing.
  auto stored = store_.storeResetToken(account->ID, hashToken(*token), now + kResetTokenLife, now,
                                       now - kResetMailSpacing);
  if (!stored) return platform::Error::wrap("failed to save reset token: %w", stored.error());
  if (!*stored) return platform::okStatus();
  (void)email_->SendPasswordResetEmail(account->Email, *token, cfg_->App.BaseURL,
                                       orEnglish(account->Lang));
  return platform::okStatus();
}

platform::Status AuthService::ResetPassword(const std::string& token,
                                            const std::string& password) const {
  const std::string digest = hashToken(token);
  auto account = store_.customerByResetToken(digest);
  if (!account) {
    if (notFound(account.error())) return ErrInvalidResetToken;
    return databaseError(account.error());
  }
  if (!account->PasswordResetExpires || *account->PasswordResetExpires < platform::now()) {
    return ErrResetTokenExpired;
  }
  if (const auto st = validatePassword(password); !st) return st.error();
  auto hash = hashPassword(password);
  if (!hash) return platform::Error::wrap("failed to hash password: %w", hash.error());
  const platform::TimePoint now = platform::now();
  auto consumed = store_.consumeResetToken(account->ID, digest, *hash, now);
  if (!consumed) return platform::Error::wrap("failed to update password: %w", consumed.error());
  if (!*consumed) return ErrInvalidResetToken;
  if (const auto st = store_.revokeSessions(account->ID, now); !st) {
    return platform::Error::wrap("failed to end the sessions: %w", st.error());
  }
  return platform::okStatus();
}

}  // namespace authService
