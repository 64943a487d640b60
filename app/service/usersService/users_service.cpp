// The account operations of UsersService. Each reads the account first, so that an id naming
// no account is told apart from a change that was not allowed, and answers the account as it is
// afterwards.

#include "app/service/usersService/users_service.hpp"

#include <chrono>

#include "app/db/db.hpp"
#include "app/utils/responseErrors/response_errors.hpp"
#include "platform/log/log.hpp"

namespace usersService {
namespace {

using namespace responseErrors;
using platform::mysql::Param;

/// The life of a mailed verification link; the same as at sign-up, which the mail states.
constexpr std::chrono::hours kVerificationTokenLife{24};

using db::databaseError;

}  // namespace

platform::Result<UserSummary> UsersService::afterChange(
    std::uint64_t id, bool changed, const std::function<bool(const UserSummary&)>& holds) const {
  auto account = GetUser(id);
  if (!account) return account.error();
  if (!changed && !holds(*account)) return ErrForbidden;
  return account;
}

platform::Result<UserSummary> UsersService::Approve(std::uint64_t id, std::uint64_t adminID) const {
  auto account = GetUser(id);
  if (!account) return account.error();
  if (account->ApprovedAt) return account;
  if (const auto st = auth_->store().approve(id, adminID); !st) return databaseError(st.error());
  return GetUser(id);
}

platform::Result<UserSummary> UsersService::Deactivate(std::uint64_t id,
                                                       std::uint64_t adminID) const {
  if (id == adminID) return ErrOwnAccount;
  if (auto account = GetUser(id); !account) return account.error();
  auto changed = setAsAdmin(id, adminID, "is_active", Param{false});
  if (!changed) return changed.error();
  auto account = afterChange(id, *changed, [](const UserSummary& u) { return !u.IsActive; });
  if (!account) return account.error();
  // After the switch-off, so that no sign-in can slip in between and issue a token the cut
  // misses; also when the account was off already, which completes a deactivation whose ending
  // of the sessions failed.
  if (const auto st = auth_->store().revokeSessions(id, platform::now()); !st) {
    return databaseError(st.error());
  }
  return account;
}

platform::Result<UserSummary> UsersService::Reactivate(std::uint64_t id,
                                                       std::uint64_t adminID) const {
  auto current = GetUser(id);
  if (!current) return current.error();
  if (current->IsActive) return current;
  // Before the switch-on: a token that a sign-in or refresh racing the deactivation still got
  // must not work once the account is on again.
  if (const auto st = auth_->store().revokeSessions(id, platform::now()); !st) {
    return databaseError(st.error());
  }
  auto changed = setAsAdmin(id, adminID, "is_active", Param{true});
  if (!changed) return changed.error();
  return afterChange(id, *changed, [](const UserSummary& u) { return u.IsActive; });
}

platform::Result<UserSummary> UsersService::SetRole(std::uint64_t id, std::string_view role,
                                                    std::uint64_t adminID) const {
  const auto wanted = parseRole(role);
  if (!wanted) return ErrBadAttribute;
  if (id == adminID) return ErrOwnAccount;
  auto current = GetUser(id);
  if (!current) return current.error();
  // An administrator could work on the shop; losing the role takes away the management of the
  // accounts, not that (deactivating does). Recorded first, so the account never stands
  // between the two unapproved.
  if (*wanted == model::CustomerRole::User && current->Role == model::CustomerRole::Admin &&
      !current->ApprovedAt) {
    if (const auto st = auth_->store().approve(id, adminID); !st) return databaseError(st.error());
  }
  auto changed = setAsAdmin(id, adminID, "role", Param{std::string(*wanted)});
  if (!changed) return changed.error();
  return afterChange(id, *changed, [wanted](const UserSummary& u) { return u.Role == *wanted; });
}

platform::Result<UserSummary> UsersService::ResendVerification(std::uint64_t id) const {
  auto account = GetUser(id);
  if (!account) return account.error();
  // Google confirms the addresses of its accounts itself.
  if (account->EmailVerified || account->Provider != model::AuthProvider::Local) {
    return ErrAlreadyVerified;
  }
  auto token = authService::generateVerificationToken();
  if (!token) {
    return platform::Error::wrap("failed to generate verification token: %w", token.error());
  }
  const platform::TimePoint expires = platform::now() + kVerificationTokenLife;
  // An administrator's request is not spaced like a visitor's: any current link expires before
  // the new one, so the new token always replaces it.
  auto renewed =
      auth_->store().renewVerificationToken(id, authService::hashToken(*token), expires, expires);
  if (!renewed) return databaseError(renewed.error());
  // The address was confirmed meanwhile.
  if (!*renewed) return ErrAlreadyVerified;
  const auto& cfg = auth_->config();
  if (const auto st = auth_->email().SendVerificationEmail(
          account->Email, *token, cfg.App.BaseURL, account->Lang.empty() ? "en" : account->Lang);
      !st) {
    platform::log::error("could not mail the verification link an administrator asked for: " +
                         st.error().text());
    return platform::Error::wrap("verification mail not sent: %w", ErrServiceUnavailable);
  }
  return account;
}

}  // namespace usersService
