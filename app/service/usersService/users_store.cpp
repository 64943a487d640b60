// The statements of UsersService: the account search, one account by id, and the guarded
// changes of the account table.

#include <string>

#include "app/db/db.hpp"
#include "app/service/usersService/users_service.hpp"
#include "app/utils/responseErrors/response_errors.hpp"
#include "platform/mysql/like.hpp"

namespace usersService {
namespace {

using platform::mysql::Param;

using platform::mysql::kLikeEscape;
constexpr std::string_view kSummaryColumns =
    "SELECT c.id, c.email, c.first_name, c.last_name, c.role, c.provider, c.lang, c.is_active, "
    "c.email_verified, c.last_login_at, c.created_at, a.approved_at, a.approved_by";
constexpr std::string_view kSummaryFrom =
    " FROM orvane_customers c LEFT JOIN orvane_account_access a ON a.customer_id = c.id"
    " WHERE c.deleted_at IS NULL";
// CONCAT_WS skips NULL names, and "First Last" contains every part of either name.
constexpr std::string_view kContains =
    " AND (c.email LIKE ? ESCAPE '!' OR CONCAT_WS(' ', c.first_name, c.last_name) LIKE ? "
    "ESCAPE '!')";
static_assert(kContains[kContains.size() - 3] == kLikeEscape,
              "the ESCAPE clauses name kLikeEscape");
// Ids grow with every sign-up: the newest accounts, those waiting for approval, come first.
constexpr std::string_view kNewestFirst = " ORDER BY c.id DESC LIMIT ? OFFSET ?";

using db::databaseError;

}  // namespace

std::optional<std::string_view> parseRole(std::string_view text) {
  if (text == model::CustomerRole::User) return model::CustomerRole::User;
  if (text == model::CustomerRole::Admin) return model::CustomerRole::Admin;
  return std::nullopt;
}

UserSummary UsersService::summaryOf(const platform::mysql::Row& r) const {
  UserSummary u;
  u.ID = r.u64(0);
  u.Email = r.str(1);
  u.FirstName = r.str(2);
  u.LastName = r.str(3);
  u.Role = r.str(4);
  u.Provider = r.str(5);
  u.Lang = r.str(6);
  u.IsActive = r.boolean(7);
  u.EmailVerified = r.boolean(8);
  u.LastLoginAt = r.time(9);
  u.CreatedAt = r.time(10).value_or(platform::TimePoint{});
  u.ApprovedAt = r.time(11);
  u.ApprovedBy = r.isNull(12) ? 0 : r.u64(12);
  // The guard's own rule decides, so that the page shows what the product routes will do.
  model::Customer c;
  c.ID = u.ID;
  c.Email = u.Email;
  c.Role = u.Role;
  c.EmailVerified = u.EmailVerified;
  c.Approved = !r.isNull(11);
  u.Approved = auth_->IsApproved(c);
  return u;
}

platform::Result<UserPage> UsersService::ListUsers(const UserSearch& search) const {
  if (db_ == nullptr) return databaseError(db::ErrNoDatabase);
  std::string condition(kSummaryFrom);
  std::vector<Param> params;
  if (!search.Query.empty()) {
    condition += kContains;
    const std::string pattern = platform::mysql::likeContainsPattern(search.Query);
    params.emplace_back(pattern);
    params.emplace_back(pattern);
  }
  auto counted = db_->first("SELECT COUNT(*)" + condition, params);
  if (!counted) return databaseError(counted.error());
  UserPage page;
  page.Count = counted->u64(0);
  if (search.Limit == 0 || search.Offset >= page.Count) return page;

  params.emplace_back(search.Limit);
  params.emplace_back(search.Offset);
  auto rows =
      db_->query(std::string(kSummaryColumns) + condition + std::string(kNewestFirst), params);
  if (!rows) return databaseError(rows.error());
  page.Items.reserve(rows->size());
  for (const auto& r : *rows)
    page.Items.push_back(summaryOf(r));
  return page;
}

platform::Result<UserSummary> UsersService::GetUser(std::uint64_t id) const {
  if (db_ == nullptr) return databaseError(db::ErrNoDatabase);
  auto row =
      db_->first(std::string(kSummaryColumns) + std::string(kSummaryFrom) + " AND c.id = ? LIMIT 1",
                 {Param{id}});
  if (!row) {
    if (row.error().is(platform::mysql::ErrRecordNotFound))
      return responseErrors::ErrAccountNotFound;
    return databaseError(row.error());
  }
  return summaryOf(*row);
}

platform::Result<bool> UsersService::setAsAdmin(std::uint64_t id, std::uint64_t adminID,
                                                const char* column, const Param& value) const {
  if (db_ == nullptr) return databaseError(db::ErrNoDatabase);
  // The administrator's row is read by the statement itself (and locked for it), so two
  // administrators demoting or switching off each other at once cannot both succeed: the
  // second finds the first no longer an administrator. A value the account already has is not
  // written again.
  auto res = db_->exec(
      std::string("UPDATE orvane_customers t JOIN orvane_customers actor ON actor.id = ? AND "
                  "actor.id <> t.id AND actor.role = 'admin' AND actor.is_active = 1 AND "
                  "actor.deleted_at IS NULL SET t.") +
          column + " = ?, t.updated_at = ? WHERE t.id = ? AND t.deleted_at IS NULL AND t." +
          column + " <> ?",
      {Param{adminID}, value, Param{platform::now()}, Param{id}, value});
  if (!res) return databaseError(res.error());
  return res->affectedRows == 1;
}

}  // namespace usersService
