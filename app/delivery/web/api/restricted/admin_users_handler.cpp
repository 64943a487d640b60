/*
 * Turns requests for account administration into calls of the users service and writes the results
 * as JSON. The listing runs through parseUserSearch and usersPageJson. The changes run through
 * targetOf, one service call and answerUser, so they share their checks, error path and answer
 * shape. Routes puts the administrators' guard on the group, and the user id that guard leaves in
 * the request context is what the handlers require before calling the service. Failures end in
 * answerError, which chooses the status and decides what is logged.
 */
#include "app/delivery/web/api/restricted/admin_users_handler.hpp"

#include "app/delivery/web/api/restricted/json_values.hpp"

#include <boost/json/array.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "app/delivery/middleware/auth/auth_middleware.hpp"
#include "app/delivery/web/api/restricted/product_description_handler.hpp"
#include "app/utils/responseErrors/response_errors.hpp"
#include "platform/http/binding.hpp"
#include "platform/log/log.hpp"

namespace restricted {
namespace {

using platform::http::Context;
using usersService::UserSummary;

constexpr int kFirstServerErrorStatus = 500;

// The status is worked out once and serves both the log decision and the answer: a 400 is answered
// without a log line, a 500 or 503 is logged first.
platform::Status answerError(Context& ctx, const platform::Error& err) {
  const int status = responseErrors::GetErrorStatus(err);
  // The client reads only the catalogue's text; whoever runs the server needs the cause.
  if (status >= kFirstServerErrorStatus) platform::log::print("Admin users error: " + err.text());
  return responseErrors::sendError(ctx, err, status);
}

// Takes the service's result unchecked, so a change handler can hand its call straight in; the
// account is read only after the error branch has returned.
platform::Status answerUser(Context& ctx, const platform::Result<UserSummary>& user) {
  if (!user) return answerError(ctx, user.error());
  ctx.sendJson(200, boost::json::serialize(boost::json::object{{"user", userJson(*user)}}));
  return platform::okStatus();
}

/// The account the request names and the administrator asking, or the error to answer.
struct Target {
  std::uint64_t id = 0;
  std::uint64_t adminID = 0;
};

// The administrator is checked before the id, so a request that lacks both gets the authentication
// error.
platform::Result<Target> targetOf(const Context& ctx) {
  // The guard sets the local; a route reached without it (a wiring fault) must change nothing.
  const auto* admin = ctx.get(middleware::kUserIDLocal);
  if (admin == nullptr) return responseErrors::ErrNotAuthenticated;
  // A missing userID becomes empty text, which parseIDQuery refuses, so absent and malformed ids
  // end in the same error.
  const auto id = parseIDQuery(ctx.query("userID").value_or(""));
  if (!id) return responseErrors::ErrBadAttribute;
  return Target{*id, *admin};
}

}  // namespace

boost::json::object userJson(const UserSummary& u) {
  // boost::json::object keeps insertion order, which is the order clients see.
  boost::json::object o;
  o["user_id"] = u.ID;
  o["email"] = u.Email;
  o["first_name"] = u.FirstName;
  o["last_name"] = u.LastName;
  o["role"] = u.Role;
  o["provider"] = u.Provider;
  o["lang"] = u.Lang;
  o["is_active"] = u.IsActive;
  o["email_verified"] = u.EmailVerified;
  o["approved"] = u.Approved;
  o["approved_at"] = timeOrNull(u.ApprovedAt);
  // Zero means that no person approved the account. Both branches are spelled as
  // boost::json::value because nullptr and an integer have no common type for the conditional.
  o["approved_by"] =
      u.ApprovedBy == 0 ? boost::json::value(nullptr) : boost::json::value(u.ApprovedBy);
  o["last_login_at"] = timeOrNull(u.LastLoginAt);
  o["created_at"] = platform::formatRFC3339Nano(u.CreatedAt);
  return o;
}

std::string usersPageJson(const usersService::UserPage& page) {
  boost::json::array items;
  items.reserve(page.Items.size());
  for (const auto& u : page.Items)
    items.emplace_back(userJson(u));
  boost::json::object answer;
  answer["items"] = std::move(items);
  // The count comes from the page as its own value; it is not derived from the number of items
  // written.
  answer["count"] = page.Count;
  return boost::json::serialize(answer);
}

// The query text cannot fail, so nullopt comes from the paging values alone.
std::optional<usersService::UserSearch> parseUserSearch(const Context& ctx) {
  usersService::UserSearch search;
  search.Query = ctx.query("query").value_or("");
  const auto page = parsePageQuery(ctx);
  if (!page) return std::nullopt;
  search.Limit = page->Limit;
  search.Offset = page->Offset;
  return search;
}

platform::Status AdminUsersHandler::ListUsers(Context& ctx) const {
  // A listing names no account, so it checks the local itself instead of going through targetOf.
  if (ctx.get(middleware::kUserIDLocal) == nullptr) {
    return answerError(ctx, responseErrors::ErrNotAuthenticated);
  }
  const auto search = parseUserSearch(ctx);
  if (!search) return answerError(ctx, responseErrors::ErrBadAttribute);
  auto page = service_->ListUsers(*search);
  if (!page) return answerError(ctx, page.error());
  ctx.sendJson(200, usersPageJson(*page));
  return platform::okStatus();
}

platform::Status AdminUsersHandler::Approve(Context& ctx) const {
  const auto target = targetOf(ctx);
  if (!target) return answerError(ctx, target.error());
  // The account goes first and the acting administrator second. Both are plain integers, so the
  // compiler would not notice a swap.
  return answerUser(ctx, service_->Approve(target->id, target->adminID));
}

platform::Status AdminUsersHandler::Deactivate(Context& ctx) const {
  const auto target = targetOf(ctx);
  if (!target) return answerError(ctx, target.error());
  return answerUser(ctx, service_->Deactivate(target->id, target->adminID));
}

platform::Status AdminUsersHandler::Reactivate(Context& ctx) const {
  const auto target = targetOf(ctx);
  if (!target) return answerError(ctx, target.error());
  return answerUser(ctx, service_->Reactivate(target->id, target->adminID));
}

platform::Status AdminUsersHandler::SetRole(Context& ctx) const {
  const auto target = targetOf(ctx);
  if (!target) return answerError(ctx, target.error());
  // The body is read only once the target is accepted. A binding failure is answered as
  // ErrInvalidBody, and the role text goes to the service as it was bound.
  auto body = platform::http::bindBody(ctx.request(), {"role"});
  if (!body) return answerError(ctx, responseErrors::ErrInvalidBody);
  return answerUser(ctx, service_->SetRole(target->id, body->get("role"), target->adminID));
}

platform::Status AdminUsersHandler::ResendVerification(Context& ctx) const {
  const auto target = targetOf(ctx);
  if (!target) return answerError(ctx, target.error());
  // The administrator's id is not passed on here, yet targetOf still demands it.
  return answerUser(ctx, service_->ResendVerification(target->id));
}

void AdminUsersHandler::Routes(const platform::http::Group& group) const {
  group.use(middleware::AuthMiddleware(*auth_, middleware::Access::Admin));
  // The lambdas keep a bare pointer to this handler, so it must outlive every request the routes
  // serve.
  const AdminUsersHandler* h = this;
  group.get("/list", [h](Context& ctx) { return h->ListUsers(ctx); });
  group.post("/approve", [h](Context& ctx) { return h->Approve(ctx); });
  group.post("/deactivate", [h](Context& ctx) { return h->Deactivate(ctx); });
  group.post("/reactivate", [h](Context& ctx) { return h->Reactivate(ctx); });
  group.post("/set-role", [h](Context& ctx) { return h->SetRole(ctx); });
  group.post("/resend-verification", [h](Context& ctx) { return h->ResendVerification(ctx); });
}

}  // namespace restricted
