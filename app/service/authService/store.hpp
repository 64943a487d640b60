#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/model/customer.hpp"
#include "platform/core/error.hpp"
#include "platform/core/time.hpp"
#include "platform/mysql/pool.hpp"

namespace authService {

/// An account as the guard sees it: the account and whether the presented access token was
/// signed out.
struct GuardedAccount {
  model::Customer customer;
  bool tokenRevoked = false;
};

/// Statements on the account tables. Every read skips soft-deleted accounts and takes the lowest
/// id; a lookup without a row reports `platform::mysql::ErrRecordNotFound`.
///
/// No statement writes a whole account back: each flow changes only its own columns, and a
/// change that depends on what the flow read (a token, the password hash) is made by one
/// conditional statement whose count of changed rows says whether this caller won. A value
/// written by someone else in the meantime (a reset, an administrator's change) therefore
/// always survives.
class Store final {
 public:
  explicit Store(platform::mysql::Pool* db) : db_(db) {}

  platform::Result<model::Customer> customerByEmail(const std::string& email) const;
  platform::Result<model::Customer> customerByID(std::uint64_t id) const;
  platform::Result<model::Customer> customerByVerificationToken(const std::string& digest) const;
  platform::Result<model::Customer> customerByResetToken(const std::string& digest) const;
  platform::Result<model::Customer> customerByProviderID(const std::string& provider,
                                                         const std::string& providerID) const;
  /// The account with this id and whether the access token with this digest was signed out,
  /// in one statement.
  platform::Result<GuardedAccount> customerForAccessToken(std::uint64_t id,
                                                          const std::string& tokenDigest) const;
  /// Inserts `c` (empty role, provider and language and a false active flag take the column
  /// defaults) and sets its id and time stamps.
  platform::Status insertCustomer(model::Customer& c) const;

  // Conditional changes; each returns whether the row changed (false: someone else was first,
  // or the condition no longer holds).

  /// Records a password sign-in, provided the account is still active and its password hash is
  /// still the one that was checked.
  platform::Result<bool> recordPasswordSignIn(std::uint64_t id, const std::string& checkedHash,
                                              platform::TimePoint at) const;
  /// Records a Google sign-in and the picture Google gave.
  platform::Result<bool> recordGoogleSignIn(std::uint64_t id, const std::string& avatarURL,
                                            platform::TimePoint at) const;
  /// Links an active account to a Google identity. An account whose address was never verified
  /// loses the password its registrant chose, and becomes verified; `wasUnverified` says
  /// whether this call was the one that verified it.
  platform::Result<bool> linkGoogle(std::uint64_t id, const std::string& providerID,
                                    const std::string& avatarURL, platform::TimePoint at,
                                    bool& wasUnverified) const;
  /// Spends a pending verification token: the address becomes verified.
  platform::Result<bool> consumeVerificationToken(std::uint64_t id, const std::string& digest,
                                                  platform::TimePoint now) const;
  /// Gives an unverified account a new verification token, unless its current one was issued
  /// after `issuedAfter`.
  platform::Result<bool> renewVerificationToken(std::uint64_t id, const std::string& digest,
                                                platform::TimePoint expires,
                                                platform::TimePoint issuedAfter) const;
  /// Replaces an unverified local account whose verification link has expired by a new
  /// registration for its address (password, names, language, a new verification token).
  platform::Result<bool> replaceExpiredRegistration(const model::Customer& c,
                                                    platform::TimePoint now) const;
  /// Stores a pending reset token, unless a reset was requested after `lastRequestBefore`.
  platform::Result<bool> storeResetToken(std::uint64_t id, const std::string& digest,
                                         platform::TimePoint expires, platform::TimePoint now,
                                         platform::TimePoint lastRequestBefore) const;
  /// Spends a pending reset token: the new password hash, and the address counts as verified
  /// (the mail reached its owner).
  platform::Result<bool> consumeResetToken(std::uint64_t id, const std::string& digest,
                                           const std::string& newHash,
                                           platform::TimePoint now) const;

  /// Access tokens issued before `at` stop working, and every refresh token of the account is
  /// deleted.
  platform::Status revokeSessions(std::uint64_t id, platform::TimePoint at) const;
  /// Marks the account approved by `approver` (0: approved by a rule, not a person).
  platform::Status approve(std::uint64_t id, std::uint64_t approver) const;
  /// Whether the access token with this digest was signed out.
  platform::Result<bool> isAccessTokenRevoked(const std::string& digest) const;
  /// Keeps the access token with this digest from working until it expires.
  platform::Status revokeAccessToken(const std::string& digest, platform::TimePoint expires) const;

  /// Creates the system's account tables when missing and adds missing columns and indexes:
  /// refresh tokens, account access, signed-out access tokens, sign-in throttling. When the
  /// access table is created, every verified account existing then is approved once.
  platform::Status ensureTables() const;

  /// Stores a refresh token; `family` is the id of the first token of its chain (0: it starts a
  /// chain of its own).
  platform::Status insertRefreshToken(const model::RefreshToken& t, std::uint64_t family) const;
  platform::Result<model::RefreshToken> refreshTokenByHash(const std::string& digest) const;
  /// Marks a refresh token rotated; false when it was rotated already.
  platform::Result<bool> rotateRefreshToken(std::uint64_t id, platform::TimePoint at) const;
  /// Deletes a refresh token and every token of its chain.
  platform::Status deleteRefreshFamily(std::uint64_t family) const;
  /// Deletes one row by id; the number of rows deleted (0 when someone else was first).
  platform::Result<std::uint64_t> deleteRefreshToken(std::uint64_t id) const;
  /// Deletes the chain of the refresh token with this digest, if there is one.
  void deleteRefreshTokensByHash(const std::string& digest) const;
  void deleteRefreshTokensOf(std::uint64_t customerID) const;

  [[nodiscard]] platform::mysql::Pool* pool() const { return db_; }

 private:
  platform::Result<model::Customer> customerWhere(const std::string& condition,
                                                  const std::vector<platform::mysql::Param>& params,
                                                  std::source_location where) const;
  platform::Result<bool> changed(std::string_view sql,
                                 const std::vector<platform::mysql::Param>& params,
                                 std::source_location where) const;
  platform::mysql::Pool* db_;
};

}  // namespace authService
