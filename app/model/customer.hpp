#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/time.hpp"

namespace model {

/// Role values of an account.
namespace CustomerRole {
inline constexpr std::string_view User = "user";
inline constexpr std::string_view Admin = "admin";
}  // namespace CustomerRole

/// How an account signs in.
namespace AuthProvider {
inline constexpr std::string_view Local = "local";
inline constexpr std::string_view Google = "google";
}  // namespace AuthProvider

/// A stored account, one row of `orvane_customers`.
struct Customer {
  std::uint64_t ID = 0;
  std::string Email;
  std::string Password;  ///< bcrypt hash; empty for accounts made by Google sign-in
  std::string FirstName;
  std::string LastName;
  std::string Role;
  std::string Provider;
  std::string ProviderID;
  std::string AvatarURL;
  bool IsActive = false;
  bool EmailVerified = false;
  std::string EmailVerificationToken;  ///< digest of the pending verification token
  std::optional<platform::TimePoint> EmailVerificationExpires;
  std::string PasswordResetToken;  ///< digest of the pending reset token
  std::optional<platform::TimePoint> PasswordResetExpires;
  std::optional<platform::TimePoint> LastPasswordResetRequest;
  std::optional<platform::TimePoint> LastLoginAt;
  std::string Lang;
  platform::TimePoint CreatedAt{};
  platform::TimePoint UpdatedAt{};
  std::optional<platform::TimePoint> DeletedAt;

  // From the account's row of `orvane_account_access`, not of the account table.
  /// An administrator approved the account (or it existed before approval was required).
  bool Approved = false;
  /// Access tokens issued before this time no longer work (a password change, a deactivation,
  /// a sign-out everywhere).
  std::optional<platform::TimePoint> SessionsValidAfter;

  /// True exactly for the role "admin".
  [[nodiscard]] bool IsAdmin() const { return Role == CustomerRole::Admin; }
  /// The same test as `IsAdmin`.
  [[nodiscard]] bool CanManageUsers() const { return IsAdmin(); }
  /// "First Last" when either name is set, else the e-mail address.
  [[nodiscard]] std::string FullName() const;
};

/// A stored refresh token, one row of `orvane_refresh_tokens`; only the digest is kept.
struct RefreshToken {
  std::uint64_t ID = 0;
  std::uint64_t CustomerID = 0;
  std::string TokenHash;
  platform::TimePoint ExpiresAt{};
  platform::TimePoint CreatedAt{};
  /// The id of the first token of this token's chain (0 when the token began it).
  std::uint64_t FamilyID = 0;
  /// Set once the token was exchanged for a new one; presenting it again is a reuse.
  std::optional<platform::TimePoint> RotatedAt;

  /// The chain this token belongs to.
  [[nodiscard]] std::uint64_t Family() const { return FamilyID != 0 ? FamilyID : ID; }
};

}  // namespace model
