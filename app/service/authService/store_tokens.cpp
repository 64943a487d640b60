// The token statements of Store: refresh-token chains and signed-out access tokens.

#include "app/db/db.hpp"
#include "app/service/authService/store.hpp"

namespace authService {
namespace {

using platform::mysql::Param;

}  // namespace

// A `family` of 0 is stored as NULL and makes the token the head of a new chain, which its own id
// then names. If the head has id 7, its successors are inserted with family 7, and
// deleteRefreshFamily(7) finds them all.
platform::Status Store::insertRefreshToken(const model::RefreshToken& t,
                                           std::uint64_t family) const {
  if (db_ == nullptr) return db::ErrNoDatabase;
  auto res = db_->exec(
      "INSERT INTO orvane_refresh_tokens (customer_id, token_hash, expires_at, created_at, "
      "family_id) VALUES (?, ?, ?, ?, ?)",
      {Param{t.CustomerID}, Param{t.TokenHash}, Param{t.ExpiresAt}, Param{t.CreatedAt},
       family == 0 ? Param{nullptr} : Param{family}});
  // Only the insert decides the result; a failed clean-up is ignored and tried again with the
  // account's next token. The clean-up takes t.CreatedAt as the present time, so the caller must
  // set it to that.
  if (!res) return res.error();
  // Rotated tokens are kept until they expire, so that a reuse can be told from a stranger's
  // guess; the account's expired rotated ones go now.
  (void)db_->exec(
      "DELETE FROM orvane_refresh_tokens WHERE customer_id = ? AND rotated_at IS NOT NULL AND "
      "expires_at < ?",
      {Param{t.CustomerID}, Param{t.CreatedAt}});
  return platform::okStatus();
}

// Rotated and expired tokens are returned as well, so the caller has to check RotatedAt and
// ExpiresAt before accepting one.
platform::Result<model::RefreshToken> Store::refreshTokenByHash(const std::string& digest) const {
  if (db_ == nullptr) return db::ErrNoDatabase;
  auto row = db_->first(
      "SELECT id, customer_id, token_hash, expires_at, created_at, family_id, rotated_at FROM "
      "orvane_refresh_tokens WHERE token_hash = ? ORDER BY id LIMIT 1",
      {Param{digest}});
  if (!row) return row.error();
  model::RefreshToken t;
  t.ID = row->u64(0);
  t.CustomerID = row->u64(1);
  t.TokenHash = row->str(2);
  t.ExpiresAt = row->time(3).value_or(platform::TimePoint{});
  // The column may be NULL, in which case a default TimePoint stands in.
  t.CreatedAt = row->time(4).value_or(platform::TimePoint{});
  // The reverse of the mapping in insertRefreshToken: NULL becomes 0.
  t.FamilyID = row->isNull(5) ? 0 : row->u64(5);
  // Stays optional; empty means the token has not been rotated.
  t.RotatedAt = row->time(6);
  return t;
}

// The condition on rotated_at makes test and change one step in the database: when two requests
// present the same token at once, only one of them can set the time. A separate read beforehand
// would let both through.
platform::Result<bool> Store::rotateRefreshToken(std::uint64_t id, platform::TimePoint at) const {
  return changed(
      "UPDATE orvane_refresh_tokens SET rotated_at = ? WHERE id = ? AND rotated_at IS NULL",
      {Param{at}, Param{id}}, std::source_location::current());
}

// `family` is the id of the chain's first token. That row has no family_id of its own, so it is
// matched by id and its successors by family_id.
platform::Status Store::deleteRefreshFamily(std::uint64_t family) const {
  if (db_ == nullptr) return db::ErrNoDatabase;
  auto res = db_->exec("DELETE FROM orvane_refresh_tokens WHERE id = ? OR family_id = ?",
                       {Param{family}, Param{family}});
  if (!res) return res.error();
  return platform::okStatus();
}

// Removes this one row and leaves the rest of its chain. The count is 1, or 0 when the row was
// already gone.
platform::Result<std::uint64_t> Store::deleteRefreshToken(std::uint64_t id) const {
  if (db_ == nullptr) return db::ErrNoDatabase;
  auto res = db_->exec("DELETE FROM orvane_refresh_tokens WHERE id = ?", {Param{id}});
  if (!res) return res.error();
  return res->affectedRows;
}

// The token is looked up first because its row tells the chain, and the whole chain goes, not just
// this token. An unknown digest and a database error both end quietly.
void Store::deleteRefreshTokensByHash(const std::string& digest) const {
  auto token = refreshTokenByHash(digest);
  if (!token) return;
  (void)deleteRefreshFamily(token->Family());
}

// Ends every refresh chain of the customer. Failures are not reported, so a caller cannot conclude
// that the rows are gone.
void Store::deleteRefreshTokensOf(std::uint64_t customerID) const {
  if (db_ == nullptr) return;
  (void)db_->exec("DELETE FROM orvane_refresh_tokens WHERE customer_id = ?", {Param{customerID}});
}

// A failed query is an error, not false, so the caller must decide what to do when the answer is
// unknown.
platform::Result<bool> Store::isAccessTokenRevoked(const std::string& digest) const {
  if (db_ == nullptr) return db::ErrNoDatabase;
  auto rows = db_->query("SELECT 1 FROM orvane_revoked_access_tokens WHERE token_hash = ?",
                         {Param{digest}});
  if (!rows) return rows.error();
  return !rows->empty();
}

// Revoking a token again succeeds and keeps the first entry, through INSERT IGNORE.
platform::Status Store::revokeAccessToken(const std::string& digest,
                                          platform::TimePoint expires) const {
  if (db_ == nullptr) return db::ErrNoDatabase;
  auto res = db_->exec(
      "INSERT IGNORE INTO orvane_revoked_access_tokens (token_hash, expires_at) VALUES (?, ?)",
      {Param{digest}, Param{expires}});
  // The limit of 100 keeps a single sign-out short; a larger backlog shrinks with each further
  // call.
  if (!res) return res.error();
  // Entries are needed only while their token could still be presented.
  (void)db_->exec("DELETE FROM orvane_revoked_access_tokens WHERE expires_at < ? LIMIT 100",
                  {Param{platform::now()}});
  return platform::okStatus();
}

}  // namespace authService
