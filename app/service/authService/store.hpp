#pragma once

#include <cstdint>
#include <string>

#include "app/model/customer.hpp"
#include "platform/core/error.hpp"
#include "platform/mysql/pool.hpp"

namespace authService {

/// Statements on the account and refresh-token tables. Every read skips soft-deleted accounts
/// and takes the lowest id; a lookup without a row reports `platform::mysql::ErrRecordNotFound`.
class Store final {
 public:
  explicit Store(platform::mysql::Pool* db) : db_(db) {}

  platform::Result<model::Customer> customerByEmail(const std::string& email) const;
  platform::Result<model::Customer> customerByID(std::uint64_t id) const;
  platform::Result<model::Customer> customerByVerificationToken(const std::string& digest) const;
  platform::Result<model::Customer> customerByResetToken(const std::string& digest) const;
  platform::Result<model::Customer> customerByProviderID(const std::string& provider,
                                                         const std::string& providerID) const;
  /// Inserts `c` (empty role, provider and language and a false active flag take the column
  /// defaults) and sets its id and time stamps.
  platform::Status insertCustomer(model::Customer& c) const;
  /// Writes every column of `c` and refreshes `updated_at`.
  platform::Status saveCustomer(model::Customer& c) const;

  /// Creates `orvane_refresh_tokens` when missing and adds missing columns and indexes.
  platform::Status ensureRefreshTokenTable() const;
  platform::Status insertRefreshToken(const model::RefreshToken& t) const;
  platform::Result<model::RefreshToken> refreshTokenByHash(const std::string& digest) const;
  /// Deletes one row by id; the number of rows deleted (0 when someone else was first).
  platform::Result<std::uint64_t> deleteRefreshToken(std::uint64_t id) const;
  void deleteRefreshTokensByHash(const std::string& digest) const;
  void deleteRefreshTokensOf(std::uint64_t customerID) const;

 private:
  platform::Result<model::Customer> customerWhere(const std::string& condition,
                                                  std::vector<platform::mysql::Param> params,
                                                  std::source_location where) const;
  platform::mysql::Pool* db_;
};

}  // namespace authService
