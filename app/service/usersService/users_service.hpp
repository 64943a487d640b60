#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/customer.hpp"
#include "app/service/authService/auth_service.hpp"
#include "platform/core/error.hpp"
#include "platform/core/time.hpp"
#include "platform/mysql/pool.hpp"

/// What administrators do with the accounts: find them, approve them, switch them off and on,
/// change their role and mail a new verification link.
namespace usersService {

/// What a search of the accounts asks for: accounts whose e-mail address or name ("First Last")
/// contains `Query` (every account when it is empty), `Limit` of them after skipping `Offset`,
/// newest first.
struct UserSearch {
  std::string Query;
  std::uint64_t Limit = 0;
  std::uint64_t Offset = 0;
};

/// One account as the administrators' page shows it.
struct UserSummary {
  std::uint64_t ID = 0;
  std::string Email;
  std::string FirstName;
  std::string LastName;
  std::string Role;
  std::string Provider;
  std::string Lang;
  bool IsActive = false;
  bool EmailVerified = false;
  /// Whether the account may change the shop, as the guard decides it (approved by a person or
  /// a rule, an administrator, or an address of an approved domain).
  bool Approved = false;
  /// When the approval was recorded, and by whom (0: by a rule or before approval existed).
  std::optional<platform::TimePoint> ApprovedAt;
  std::uint64_t ApprovedBy = 0;
  std::optional<platform::TimePoint> LastLoginAt;
  platform::TimePoint CreatedAt{};
};

/// One page of a search and how many accounts match in all.
struct UserPage {
  std::vector<UserSummary> Items;
  std::uint64_t Count = 0;
};

/// The role a request names, or nullopt for anything but "user" and "admin".
std::optional<std::string_view> parseRole(std::string_view text);

/// The account operations of the administrators' page. Every change writes only the columns it
/// changes, and the changes that could leave the system without an administrator (deactivating,
/// changing a role) are made only while the administrator asking is still an active
/// administrator, in the same statement. Answers the catalogue's errors: ErrAccountNotFound,
/// ErrOwnAccount, ErrForbidden (the asking account lost its role meanwhile),
/// ErrAlreadyVerified; database failures are wrapped ("database error: %w").
class UsersService final {
 public:
  /// `db` may be null: every step then fails with a database error.
  UsersService(const authService::AuthService& auth, platform::mysql::Pool* db)
      : auth_(&auth), db_(db) {}

  platform::Result<UserPage> ListUsers(const UserSearch& search) const;
  platform::Result<UserSummary> GetUser(std::uint64_t id) const;

  /// Lets the account change the shop; approving an approved account changes nothing.
  platform::Result<UserSummary> Approve(std::uint64_t id, std::uint64_t adminID) const;
  /// Switches the account off and ends every session of it: its access tokens stop working and
  /// its refresh tokens are deleted. Repeating it ends the sessions again.
  platform::Result<UserSummary> Deactivate(std::uint64_t id, std::uint64_t adminID) const;
  /// Switches the account on again. Sessions from before are ended once more first, so no token
  /// issued before the deactivation comes back to life.
  platform::Result<UserSummary> Reactivate(std::uint64_t id, std::uint64_t adminID) const;
  /// Gives the account the role `role` ("user" or "admin"). A former administrator stays
  /// approved.
  platform::Result<UserSummary> SetRole(std::uint64_t id, std::string_view role,
                                        std::uint64_t adminID) const;
  /// Mails a new verification link to an account whose address is not confirmed; the link
  /// mailed before stops working.
  platform::Result<UserSummary> ResendVerification(std::uint64_t id) const;

 private:
  /// Sets `column` (is_active or role) of the account to `value`, provided `adminID` names
  /// another account that is an active administrator; whether a row changed (false also when
  /// the account had that value already).
  platform::Result<bool> setAsAdmin(std::uint64_t id, std::uint64_t adminID, const char* column,
                                    const platform::mysql::Param& value) const;
  /// The account after a change: when `setAsAdmin` changed no row, the account must already
  /// hold the wanted state (`holds`), else the asking administrator lost the right to change it
  /// (ErrForbidden).
  platform::Result<UserSummary> afterChange(
      std::uint64_t id, bool changed, const std::function<bool(const UserSummary&)>& holds) const;
  [[nodiscard]] UserSummary summaryOf(const platform::mysql::Row& r) const;

  const authService::AuthService* auth_;
  platform::mysql::Pool* db_;
};

}  // namespace usersService
