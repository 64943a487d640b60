// Sessions of AuthService: what an access token stands for, refresh-token rotation with reuse
// detection, and signing out one session or all of them.

#include <algorithm>

#include "app/db/db.hpp"
#include "app/service/authService/auth_service.hpp"
#include "app/utils/responseErrors/response_errors.hpp"
#include "platform/core/text.hpp"

namespace authService {
namespace {

using namespace responseErrors;

/// A rotated token presented again this soon after its exchange is refused without ending its
/// chain: tabs of one browser share the cookie and may refresh at the same moment.
constexpr std::chrono::seconds kReuseGrace{2};

bool notFound(const platform::Error& e) {
  return e.is(platform::mysql::ErrRecordNotFound);
}

}  // namespace

std::int64_t sessionsCutSeconds(platform::TimePoint cut) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(cut.time_since_epoch());
  return seconds.count() + 1;
}

bool AuthService::IsApproved(const model::Customer& c) const {
  if (c.IsAdmin() || c.Approved) return true;
  if (!c.EmailVerified) return false;
  const size_t at = c.Email.rfind('@');
  if (at == std::string::npos) return false;
  const std::string domain = platform::lowerAscii(std::string_view(c.Email).substr(at + 1));
  const auto& domains = cfg_->Accounts.ApprovedDomains;
  return std::any_of(domains.begin(), domains.end(),
                     [&](const std::string& d) { return platform::lowerAscii(d) == domain; });
}

platform::Result<model::Customer> AuthService::Authenticate(std::string_view token) const {
  auto claims = ValidateToken(token);
  if (!claims) return claims.error();
  auto account = store_.customerForAccessToken(claims->UserID, hashToken(token));
  if (!account) {
    if (notFound(account.error())) return ErrUserNotFound;
    return platform::Error::wrap("could not read the account: %w", ErrServiceUnavailable);
  }
  if (account->tokenRevoked) return ErrInvalidToken;
  const auto& cut = account->customer.SessionsValidAfter;
  if (cut && claims->IssuedAt.value_or(0) < sessionsCutSeconds(*cut)) return ErrInvalidToken;
  return std::move(account->customer);
}

platform::Result<SignIn> AuthService::RefreshToken(const std::string& rawToken) const {
  auto row = store_.refreshTokenByHash(hashToken(rawToken));
  if (!row) {
    if (notFound(row.error())) return ErrInvalidToken;
    return db::databaseError(ErrServiceUnavailable);
  }
  if (row->RotatedAt) {
    // A token exchanged before is back: whoever holds its chain now may be a thief, so the
    // whole chain ends and its owner signs in again. Right after the exchange it is more
    // likely a second tab of the same browser that refreshed at the same moment.
    if (platform::now() - *row->RotatedAt >= kReuseGrace)
      (void)store_.deleteRefreshFamily(row->Family());
    return ErrInvalidToken;
  }
  if (row->ExpiresAt < platform::now()) {
    (void)store_.deleteRefreshToken(row->ID);
    return ErrTokenExpired;
  }
  auto account = store_.customerByID(row->CustomerID);
  if (!account) {
    if (notFound(account.error())) return ErrUserNotFound;
    return db::databaseError(ErrServiceUnavailable);
  }
  if (!account->IsActive) return ErrUserInactive;
  if (!account->EmailVerified) return ErrEmailNotVerified;
  // The rotation is the point of consumption: of several simultaneous presentations of one
  // token only the one whose update marked the row goes on to a new sign-in.
  auto rotated = store_.rotateRefreshToken(row->ID, platform::now());
  if (!rotated) return db::databaseError(rotated.error());
  if (!*rotated) return ErrInvalidToken;
  return issueSignIn(*account, row->Family());
}

void AuthService::RevokeRefreshToken(const std::string& rawToken) const {
  if (rawToken.empty()) return;
  store_.deleteRefreshTokensByHash(hashToken(rawToken));
}

void AuthService::RevokeAllRefreshTokens(std::uint64_t customerID) const {
  store_.deleteRefreshTokensOf(customerID);
}

void AuthService::SignOut(const std::string& accessToken, const std::string& refreshToken) const {
  RevokeRefreshToken(refreshToken);
  if (accessToken.empty()) return;
  // Only tokens this server signed are recorded, so the table cannot be filled with made-up ones.
  auto claims = ValidateToken(accessToken);
  if (!claims || !claims->ExpiresAt) return;
  const platform::TimePoint expires =
      platform::TimePoint{} + std::chrono::seconds(*claims->ExpiresAt);
  (void)store_.revokeAccessToken(hashToken(accessToken), expires);
}

platform::Status AuthService::SignOutEverywhere(std::uint64_t customerID) const {
  return store_.revokeSessions(customerID, platform::now());
}

}  // namespace authService
