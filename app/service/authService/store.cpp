// The account statements of Store: lookups (with the account's access row), the insert, and the
// conditional changes of the flows.

#include "app/service/authService/store.hpp"

#include "app/db/db.hpp"
#include "platform/mysql/retry.hpp"

namespace authService {
namespace {

using platform::mysql::Param;
using platform::mysql::Row;

// The order of this list is a contract with `customerFromRow`, which reads by position: 23
// columns, 0 (`c.id`) to 22 (`a.sessions_valid_after`). A column put in the middle shifts every
// index after it, and one added at the end moves index 23, where `customerForAccessToken` reads
// its extra column.
constexpr const char* kCustomerColumns =
    "SELECT c.id, c.email, c.password, c.first_name, c.last_name, c.role, c.provider, "
    "c.provider_id, c.avatar_url, c.is_active, c.email_verified, c.email_verification_token, "
    "c.email_verification_expires, c.password_reset_token, c.password_reset_expires, "
    "c.last_password_reset_request, c.last_login_at, c.lang, c.created_at, c.updated_at, "
    "c.deleted_at, a.approved_at, a.sessions_valid_after";
// The left join keeps accounts that have no access row. Their two `a.` columns then come back
// NULL, which reads as not approved and without a session cut; an inner join would make such
// accounts impossible to find.
constexpr const char* kCustomerFrom =
    " FROM orvane_customers c LEFT JOIN orvane_account_access a ON a.customer_id = c.id ";

// Expects a row selected with `kCustomerColumns`; columns beyond index 22 are ignored, so a query
// may append its own.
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
  // A NULL time stamp becomes the epoch here, since these two fields are not optional like the
  // other times.
  c.CreatedAt = r.time(18).value_or(platform::TimePoint{});
  c.UpdatedAt = r.time(19).value_or(platform::TimePoint{});
  c.DeletedAt = r.time(20);
  // Approval is stored as a time, and only its presence counts here: an `approved_at` of any value
  // makes the account approved.
  c.Approved = !r.isNull(21);
  c.SessionsValidAfter = r.time(22);
  return c;
}

// Binds SQL NULL for a missing time, so that conditions such as `email_verification_expires IS
// NULL` later see it as absent and not as some early date.
Param optionalTime(const std::optional<platform::TimePoint>& t) {
  if (!t) return Param{nullptr};
  return Param{*t};
}

}  // namespace

// The shared body of the single-account lookups. `condition` is pasted into the SQL, so it must be
// fixed text with a `?` for each value in `params`; an OR in it needs its own parentheses, because
// AND binds tighter and the soft-delete test would cover only the last branch. Callers pass
// `std::source_location::current()` themselves, so `where` names the lookup and not this helper.
platform::Result<model::Customer> Store::customerWhere(const std::string& condition,
                                                       const std::vector<Param>& params,
                                                       std::source_location where) const {
  if (db_ == nullptr) return db::ErrNoDatabase;
  auto row = db_->first(std::string(kCustomerColumns) + kCustomerFrom + "WHERE " + condition +
                            " AND c.deleted_at IS NULL ORDER BY c.id LIMIT 1",
                        params, where);
  if (!row) return row.error();
  return customerFromRow(*row);
}

// Runs one conditional UPDATE for the flows and turns its row count into won or lost. An error
// means the statement failed; false means it ran and its condition matched nothing, so callers
// have to tell the two apart.
platform::Result<bool> Store::changed(std::string_view sql, const std::vector<Param>& params,
                                      std::source_location where) const {
  if (db_ == nullptr) return db::ErrNoDatabase;
  // One conditional statement: run again after a write conflict, it decides afresh from what
  // holds then, so a lost race reads as no change.
  auto res = platform::mysql::retryOnConflict([&] { return db_->exec(sql, params, where); });
  if (!res) return res.error();
  // The statements passed in all select by `id`, so the count is 0 or 1. A statement that could
  // touch several rows would not fit here: a count of 2 would read as false.
  return res->affectedRows == 1;
}

platform::Result<model::Customer> Store::customerByEmail(const std::string& email) const {
  return customerWhere("c.email = ?", {Param{email}}, std::source_location::current());
}

platform::Result<model::Customer> Store::customerByID(std::uint64_t id) const {
  return customerWhere("c.id = ?", {Param{id}}, std::source_location::current());
}

platform::Result<model::Customer> Store::customerByVerificationToken(
    const std::string& digest) const {
  return customerWhere("c.email_verification_token = ?", {Param{digest}},
                       std::source_location::current());
}

platform::Result<model::Customer> Store::customerByResetToken(const std::string& digest) const {
  return customerWhere("c.password_reset_token = ?", {Param{digest}},
                       std::source_location::current());
}

platform::Result<model::Customer> Store::customerByProviderID(const std::string& provider,
                                                              const std::string& providerID) const {
  return customerWhere("c.provider = ? AND c.provider_id = ?", {Param{provider}, Param{providerID}},
                       std::source_location::current());
}

// Adds the revocation lookup to the account query, so `Authenticate` needs one round trip for both
// answers. Without a matching row in the revoked table the left join yields NULL, and `IS NOT
// NULL` gives 0. An unknown or deleted account still ends as a missing record, whatever the state
// of the token.
platform::Result<GuardedAccount> Store::customerForAccessToken(
    std::uint64_t id, const std::string& tokenDigest) const {
  if (db_ == nullptr) return db::ErrNoDatabase;
  auto row =
      db_->first(std::string(kCustomerColumns) + ", r.token_hash IS NOT NULL" + kCustomerFrom +
                     "LEFT JOIN orvane_revoked_access_tokens r ON r.token_hash = ? "
                     "WHERE c.id = ? AND c.deleted_at IS NULL LIMIT 1",
                 {Param{tokenDigest}, Param{id}});
  if (!row) return row.error();
  return GuardedAccount{customerFromRow(*row), row->boolean(23)};
}

// Changes `c` before the statement runs: after a failure the defaults and time stamps are already
// in it, but its id is still the old one. Approval and the session cut are not written, since they
// belong to the access table. The 19 columns, placeholders and parameters must stay in the same
// order.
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
      {Param{c.Email}, Param{c.Password}, Param{c.FirstName}, Param{c.LastName}, Param{c.Role},
       Param{c.Provider}, Param{c.ProviderID}, Param{c.AvatarURL}, Param{c.IsActive},
       Param{c.EmailVerified}, Param{c.EmailVerificationToken},
       optionalTime(c.EmailVerificationExpires), Param{c.PasswordResetToken},
       optionalTime(c.PasswordResetExpires), optionalTime(c.LastPasswordResetRequest),
       optionalTime(c.LastLoginAt), Param{c.Lang}, Param{c.CreatedAt}, Param{c.UpdatedAt}});
  if (!res) return res.error();
  c.ID = res->insertId;
  return platform::okStatus();
}

// The hash in the condition closes the gap between checking the password and recording the
// sign-in. If a reset stores a new hash in between, no row matches and the result is false, so the
// old password does not complete a sign-in.
platform::Result<bool> Store::recordPasswordSignIn(std::uint64_t id, const std::string& checkedHash,
                                                   platform::TimePoint at) const {
  return changed(
      "UPDATE orvane_customers SET last_login_at = ?, updated_at = ? WHERE id = ? AND "
      "password = ? AND is_active = 1 AND deleted_at IS NULL",
      {Param{at}, Param{at}, Param{id}, Param{checkedHash}}, std::source_location::current());
}

platform::Result<bool> Store::recordGoogleSignIn(std::uint64_t id, const std::string& avatarURL,
                                                 platform::TimePoint at) const {
  return changed(
      "UPDATE orvane_customers SET avatar_url = ?, last_login_at = ?, updated_at = ? WHERE id = ? "
      "AND is_active = 1 AND deleted_at IS NULL",
      {Param{avatarURL}, Param{at}, Param{at}, Param{id}}, std::source_location::current());
}

// The order of the two updates matters. The second has no test of `email_verified`, so run first
// it would link an unverified account and leave its password in place. Of two simultaneous calls
// on an unverified account, one matches the first update; the other falls through to the second,
// and also returns true but with `wasUnverified` false.
platform::Result<bool> Store::linkGoogle(std::uint64_t id, const std::string& providerID,
                                         const std::string& avatarURL, platform::TimePoint at,
                                         bool& wasUnverified) const {
  // First the case in which this call verifies the address: only one caller can win it, so the
  // administrator hears of the account once.
  auto verified = changed(
      "UPDATE orvane_customers SET provider = 'google', provider_id = ?, avatar_url = ?, "
      "password = '', email_verified = 1, email_verification_token = '', "
      "email_verification_expires = NULL, last_login_at = ?, updated_at = ? WHERE id = ? AND "
      "email_verified = 0 AND is_active = 1 AND deleted_at IS NULL",
      {Param{providerID}, Param{avatarURL}, Param{at}, Param{at}, Param{id}},
      std::source_location::current());
  if (!verified) return verified.error();
  wasUnverified = *verified;
  if (*verified) return true;
  return changed(
      "UPDATE orvane_customers SET provider = 'google', provider_id = ?, avatar_url = ?, "
      "last_login_at = ?, updated_at = ? WHERE id = ? AND is_active = 1 AND deleted_at IS NULL",
      {Param{providerID}, Param{avatarURL}, Param{at}, Param{at}, Param{id}},
      std::source_location::current());
}

// Checking and clearing the token happen in one statement, so a repeated click on the same link
// finds no match and gets false. A token without an expiry does not lapse, and one is still
// accepted at the exact moment it expires.
platform::Result<bool> Store::consumeVerificationToken(std::uint64_t id, const std::string& digest,
                                                       platform::TimePoint now) const {
  return changed(
      "UPDATE orvane_customers SET email_verified = 1, email_verification_token = '', "
      "email_verification_expires = NULL, updated_at = ? WHERE id = ? AND "
      "email_verification_token = ? AND (email_verification_expires IS NULL OR "
      "email_verification_expires >= ?) AND deleted_at IS NULL",
      {Param{now}, Param{id}, Param{digest}, Param{now}}, std::source_location::current());
}

// `issuedAfter` is compared with the stored expiry, so it must be given as an expiry: the issue
// time in question plus the token lifetime. With a lifetime of one hour and a wait of five
// minutes, a caller at 12:00 passes 12:55. A token issued at 11:57 expires at 12:57 and stays; one
// issued at 11:50 expires at 12:50 and is replaced.
platform::Result<bool> Store::renewVerificationToken(std::uint64_t id, const std::string& digest,
                                                     platform::TimePoint expires,
                                                     platform::TimePoint issuedAfter) const {
  return changed(
      "UPDATE orvane_customers SET email_verification_token = ?, email_verification_expires = ?, "
      "updated_at = ? WHERE id = ? AND email_verified = 0 AND provider = 'local' AND "
      "(email_verification_expires IS NULL OR email_verification_expires < ?) AND "
      "deleted_at IS NULL",
      {Param{digest}, Param{expires}, Param{platform::now()}, Param{id}, Param{issuedAfter}},
      std::source_location::current());
}

// `c.ID` must be the id of the existing row, which keeps its id and address. The strict `<`
// complements the `>=` in `consumeVerificationToken`: at no moment can a link be both usable and
// replaceable. A NULL expiry fails the comparison, so such a registration is not replaced.
// Clearing the reset token stops a reset link sent for the earlier registration.
platform::Result<bool> Store::replaceExpiredRegistration(const model::Customer& c,
                                                         platform::TimePoint now) const {
  return changed(
      "UPDATE orvane_customers SET password = ?, first_name = ?, last_name = ?, lang = ?, "
      "email_verification_token = ?, email_verification_expires = ?, password_reset_token = '', "
      "password_reset_expires = NULL, updated_at = ? WHERE id = ? AND email_verified = 0 AND "
      "provider = 'local' AND email_verification_expires < ? AND deleted_at IS NULL",
      {Param{c.Password}, Param{c.FirstName}, Param{c.LastName}, Param{c.Lang},
       Param{c.EmailVerificationToken}, optionalTime(c.EmailVerificationExpires), Param{now},
       Param{c.ID}, Param{now}},
      std::source_location::current());
}

// The wait between requests is enforced in the condition, and the same statement records the new
// request time. With a wait of one minute at 12:00, `lastRequestBefore` is 11:59: a last request
// at 11:59:30 gives false, one at 11:58 gives true. Of two simultaneous requests the second sees
// the time set by the first and changes nothing, so the token already issued stays valid.
platform::Result<bool> Store::storeResetToken(std::uint64_t id, const std::string& digest,
                                              platform::TimePoint expires, platform::TimePoint now,
                                              platform::TimePoint lastRequestBefore) const {
  return changed(
      "UPDATE orvane_customers SET password_reset_token = ?, password_reset_expires = ?, "
      "last_password_reset_request = ?, updated_at = ? WHERE id = ? AND "
      "(last_password_reset_request IS NULL OR last_password_reset_request < ?) AND "
      "deleted_at IS NULL",
      {Param{digest}, Param{expires}, Param{now}, Param{now}, Param{id}, Param{lastRequestBefore}},
      std::source_location::current());
}

// Unlike a verification token, a reset token without an expiry is refused, because a comparison
// with NULL is not true. Sessions are not touched here; ending them is the work of
// `revokeSessions`.
platform::Result<bool> Store::consumeResetToken(std::uint64_t id, const std::string& digest,
                                                const std::string& newHash,
                                                platform::TimePoint now) const {
  return changed(
      "UPDATE orvane_customers SET password = ?, password_reset_token = '', "
      "password_reset_expires = NULL, email_verified = 1, email_verification_token = '', "
      "email_verification_expires = NULL, updated_at = ? WHERE id = ? AND "
      "password_reset_token = ? AND password_reset_expires >= ? AND deleted_at IS NULL",
      {Param{newHash}, Param{now}, Param{id}, Param{digest}, Param{now}},
      std::source_location::current());
}

// The cut only moves forward: with 12:05 stored, a call with 12:00 leaves 12:05. COALESCE is
// needed because GREATEST returns NULL if one argument is NULL, as in a row that holds only an
// approval. `Authenticate` compares whole seconds: a cut at second 100.4 becomes 101, so a token
// issued at 100 is refused and one issued at 101 passes.
platform::Status Store::revokeSessions(std::uint64_t id, platform::TimePoint at) const {
  if (db_ == nullptr) return db::ErrNoDatabase;
  auto res = db_->exec(
      "INSERT INTO orvane_account_access (customer_id, sessions_valid_after, updated_at) "
      "VALUES (?, ?, ?) ON DUPLICATE KEY UPDATE sessions_valid_after = "
      "GREATEST(COALESCE(sessions_valid_after, VALUES(sessions_valid_after)), "
      "VALUES(sessions_valid_after)), updated_at = VALUES(updated_at)",
      {Param{id}, Param{at}, Param{platform::now()}});
  if (!res) return res.error();
  // Runs after the cut is stored, so if this delete fails the caller gets an error while older
  // access tokens are already refused.
  auto deleted = db_->exec("DELETE FROM orvane_refresh_tokens WHERE customer_id = ?", {Param{id}});
  if (!deleted) return deleted.error();
  return platform::okStatus();
}

// The first approval stands: a repeat keeps its time and approver, and an existing session cut is
// left alone. Approver 0 is stored as NULL, so COALESCE lets a person fill it later: approved by a
// rule, then by administrator 7, the row keeps the first time and gets 7 as approver.
platform::Status Store::approve(std::uint64_t id, std::uint64_t approver) const {
  if (db_ == nullptr) return db::ErrNoDatabase;
  const platform::TimePoint now = platform::now();
  auto res = db_->exec(
      "INSERT INTO orvane_account_access (customer_id, approved_at, approved_by, updated_at) "
      "VALUES (?, ?, ?, ?) ON DUPLICATE KEY UPDATE approved_at = COALESCE(approved_at, "
      "VALUES(approved_at)), approved_by = COALESCE(approved_by, VALUES(approved_by)), "
      "updated_at = VALUES(updated_at)",
      {Param{id}, Param{now}, approver == 0 ? Param{nullptr} : Param{approver}, Param{now}});
  if (!res) return res.error();
  return platform::okStatus();
}

}  // namespace authService
