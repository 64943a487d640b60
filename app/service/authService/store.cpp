#include "app/service/authService/store.hpp"

#include <set>

#include "app/db/db.hpp"

namespace authService {
namespace {

using platform::mysql::Param;
using platform::mysql::Row;

constexpr const char* kCustomerColumns =
    "SELECT id, email, password, first_name, last_name, role, provider, provider_id, avatar_url, "
    "is_active, email_verified, email_verification_token, email_verification_expires, "
    "password_reset_token, password_reset_expires, last_password_reset_request, last_login_at, "
    "lang, created_at, updated_at, deleted_at FROM orvane_customers ";

model::Customer customerFromRow(const Row& r) {
  model::Customer c;
  c.ID = r.u64(0);
  c.Email = r.str(1);
  c.Password = r.str(2);
  c.FirstName = r.str(3);
  c.LastName = r.str(4);
  c.Role = r.str(5);
  c.Provider = r.str(6);
  c.ProviderID = r.str(7);
  c.AvatarURL = r.str(8);
  c.IsActive = r.boolean(9);
  c.EmailVerified = r.boolean(10);
  c.EmailVerificationToken = r.str(11);
  c.EmailVerificationExpires = r.time(12);
  c.PasswordResetToken = r.str(13);
  c.PasswordResetExpires = r.time(14);
  c.LastPasswordResetRequest = r.time(15);
  c.LastLoginAt = r.time(16);
  c.Lang = r.str(17);
  c.CreatedAt = r.time(18).value_or(platform::TimePoint{});
  c.UpdatedAt = r.time(19).value_or(platform::TimePoint{});
  c.DeletedAt = r.time(20);
  return c;
}

Param optionalTime(const std::optional<platform::TimePoint>& t) {
  if (!t) return Param{nullptr};
  return Param{*t};
}

/// The values of the columns that inserts and saves both write, in their shared order (email
/// through lang), followed by `tail`.
std::vector<Param> withCustomerColumns(const model::Customer& c, std::vector<Param> tail) {
  std::vector<Param> params{Param{c.Email},
                            Param{c.Password},
                            Param{c.FirstName},
                            Param{c.LastName},
                            Param{c.Role},
                            Param{c.Provider},
                            Param{c.ProviderID},
                            Param{c.AvatarURL},
                            Param{c.IsActive},
                            Param{c.EmailVerified},
                            Param{c.EmailVerificationToken},
                            optionalTime(c.EmailVerificationExpires),
                            Param{c.PasswordResetToken},
                            optionalTime(c.PasswordResetExpires),
                            optionalTime(c.LastPasswordResetRequest),
                            optionalTime(c.LastLoginAt),
                            Param{c.Lang}};
  params.insert(params.end(), std::make_move_iterator(tail.begin()),
                std::make_move_iterator(tail.end()));
  return params;
}

}  // namespace

platform::Result<model::Customer> Store::customerWhere(const std::string& condition,
                                                       std::vector<Param> params,
                                                       std::source_location where) const {
  if (db_ == nullptr) return db::ErrNoDatabase;
  auto row = db_->first(std::string(kCustomerColumns) + "WHERE " + condition +
                            " AND deleted_at IS NULL ORDER BY id LIMIT 1",
                        params, where);
  if (!row) return row.error();
  return customerFromRow(*row);
}

platform::Result<model::Customer> Store::customerByEmail(const std::string& email) const {
  return customerWhere("email = ?", {Param{email}}, std::source_location::current());
}

platform::Result<model::Customer> Store::customerByID(std::uint64_t id) const {
  return customerWhere("id = ?", {Param{id}}, std::source_location::current());
}

platform::Result<model::Customer> Store::customerByVerificationToken(
    const std::string& digest) const {
  return customerWhere("email_verification_token = ?", {Param{digest}},
                       std::source_location::current());
}

platform::Result<model::Customer> Store::customerByResetToken(const std::string& digest) const {
  return customerWhere("password_reset_token = ?", {Param{digest}},
                       std::source_location::current());
}

platform::Result<model::Customer> Store::customerByProviderID(const std::string& provider,
                                                              const std::string& providerID) const {
  return customerWhere("provider = ? AND provider_id = ?", {Param{provider}, Param{providerID}},
                       std::source_location::current());
}

platform::Status Store::insertCustomer(model::Customer& c) const {
  if (db_ == nullptr) return db::ErrNoDatabase;
  // Empty or false values take the column defaults, as a record inserted without them would.
  if (c.Role.empty()) c.Role = model::CustomerRole::User;
  if (c.Provider.empty()) c.Provider = model::AuthProvider::Local;
  if (!c.IsActive) c.IsActive = true;
  if (c.Lang.empty()) c.Lang = "en";
  const platform::TimePoint now = platform::now();
  c.CreatedAt = now;
  c.UpdatedAt = now;
  auto res = db_->exec(
      "INSERT INTO orvane_customers (email, password, first_name, last_name, role, provider, "
      "provider_id, avatar_url, is_active, email_verified, email_verification_token, "
      "email_verification_expires, password_reset_token, password_reset_expires, "
      "last_password_reset_request, last_login_at, lang, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      withCustomerColumns(c, {Param{c.CreatedAt}, Param{c.UpdatedAt}}));
  if (!res) return res.error();
  c.ID = res->insertId;
  return platform::okStatus();
}

platform::Status Store::saveCustomer(model::Customer& c) const {
  if (db_ == nullptr) return db::ErrNoDatabase;
  c.UpdatedAt = platform::now();
  auto res = db_->exec(
      "UPDATE orvane_customers SET email = ?, password = ?, first_name = ?, last_name = ?, "
      "role = ?, provider = ?, provider_id = ?, avatar_url = ?, is_active = ?, "
      "email_verified = ?, email_verification_token = ?, email_verification_expires = ?, "
      "password_reset_token = ?, password_reset_expires = ?, last_password_reset_request = ?, "
      "last_login_at = ?, lang = ?, updated_at = ? WHERE id = ? AND deleted_at IS NULL",
      withCustomerColumns(c, {Param{c.UpdatedAt}, Param{c.ID}}));
  if (!res) return res.error();
  return platform::okStatus();
}

platform::Status Store::ensureRefreshTokenTable() const {
  if (db_ == nullptr) return db::ErrNoDatabase;
  auto created = db_->exec(
      "CREATE TABLE IF NOT EXISTS orvane_refresh_tokens ("
      "id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT, "
      "customer_id BIGINT UNSIGNED NOT NULL, "
      "token_hash VARCHAR(64) NOT NULL, "
      "expires_at DATETIME(3) NOT NULL, "
      "created_at DATETIME(3) NULL, "
      "PRIMARY KEY (id), "
      "UNIQUE KEY idx_orvane_refresh_tokens_token_hash (token_hash), "
      "KEY idx_orvane_refresh_tokens_customer_id (customer_id)"
      ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci");
  if (!created) return created.error();

  // An older table may lack columns or indexes; add what is missing, leave the rest alone.
  auto columns = db_->query(
      "SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND "
      "TABLE_NAME = 'orvane_refresh_tokens'");
  if (!columns) return columns.error();
  std::set<std::string> have;
  for (const auto& r : *columns)
    have.insert(r.str(0));
  const std::pair<const char*, const char*> wanted[] = {
      {"customer_id", "BIGINT UNSIGNED NOT NULL"},
      {"token_hash", "VARCHAR(64) NOT NULL"},
      {"expires_at", "DATETIME(3) NOT NULL"},
      {"created_at", "DATETIME(3) NULL"},
  };
  for (const auto& [name, type] : wanted) {
    if (have.count(name) != 0) continue;
    auto added =
        db_->exec(std::string("ALTER TABLE orvane_refresh_tokens ADD COLUMN ") + name + " " + type);
    if (!added) return added.error();
  }
  auto indexes = db_->query(
      "SELECT COLUMN_NAME FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() AND "
      "TABLE_NAME = 'orvane_refresh_tokens'");
  if (!indexes) return indexes.error();
  std::set<std::string> indexed;
  for (const auto& r : *indexes)
    indexed.insert(r.str(0));
  if (indexed.count("token_hash") == 0) {
    auto added = db_->exec(
        "ALTER TABLE orvane_refresh_tokens ADD UNIQUE INDEX idx_orvane_refresh_tokens_token_hash "
        "(token_hash)");
    if (!added) return added.error();
  }
  if (indexed.count("customer_id") == 0) {
    auto added = db_->exec(
        "ALTER TABLE orvane_refresh_tokens ADD INDEX idx_orvane_refresh_tokens_customer_id "
        "(customer_id)");
    if (!added) return added.error();
  }
  return platform::okStatus();
}

platform::Status Store::insertRefreshToken(const model::RefreshToken& t) const {
  if (db_ == nullptr) return db::ErrNoDatabase;
  auto res = db_->exec(
      "INSERT INTO orvane_refresh_tokens (customer_id, token_hash, expires_at, created_at) VALUES "
      "(?, ?, ?, ?)",
      {Param{t.CustomerID}, Param{t.TokenHash}, Param{t.ExpiresAt}, Param{t.CreatedAt}});
  if (!res) return res.error();
  return platform::okStatus();
}

platform::Result<model::RefreshToken> Store::refreshTokenByHash(const std::string& digest) const {
  if (db_ == nullptr) return db::ErrNoDatabase;
  auto row = db_->first(
      "SELECT id, customer_id, token_hash, expires_at, created_at FROM orvane_refresh_tokens "
      "WHERE token_hash = ? ORDER BY id LIMIT 1",
      {Param{digest}});
  if (!row) return row.error();
  model::RefreshToken t;
  t.ID = row->u64(0);
  t.CustomerID = row->u64(1);
  t.TokenHash = row->str(2);
  t.ExpiresAt = row->time(3).value_or(platform::TimePoint{});
  t.CreatedAt = row->time(4).value_or(platform::TimePoint{});
  return t;
}

platform::Result<std::uint64_t> Store::deleteRefreshToken(std::uint64_t id) const {
  if (db_ == nullptr) return db::ErrNoDatabase;
  auto res = db_->exec("DELETE FROM orvane_refresh_tokens WHERE id = ?", {Param{id}});
  if (!res) return res.error();
  return res->affectedRows;
}

void Store::deleteRefreshTokensByHash(const std::string& digest) const {
  if (db_ == nullptr) return;
  (void)db_->exec("DELETE FROM orvane_refresh_tokens WHERE token_hash = ?", {Param{digest}});
}

void Store::deleteRefreshTokensOf(std::uint64_t customerID) const {
  if (db_ == nullptr) return;
  (void)db_->exec("DELETE FROM orvane_refresh_tokens WHERE customer_id = ?", {Param{customerID}});
}

}  // namespace authService
