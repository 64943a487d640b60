#pragma once

#include <memory>
#include <optional>
#include <string>

#include <boost/json/object.hpp>

#include "app/service/authService/auth_service.hpp"
#include "app/service/usersService/users_service.hpp"
#include "platform/http/context.hpp"
#include "platform/http/router.hpp"

namespace restricted {

/// {"user_id","email","first_name","last_name","role","provider","lang","is_active",
/// "email_verified","approved","approved_at","approved_by","last_login_at","created_at"}; times
/// in RFC 3339, null when unset, like `approved_by` without a person.
boost::json::object userJson(const usersService::UserSummary& u);

/// {"items":[user, ...],"count":n}, as the product search answers.
std::string usersPageJson(const usersService::UserPage& page);

/// The search a request asks for: query (optional, taken as it is), limit and offset (as the
/// product search reads them); nullopt for a bad limit or offset.
std::optional<usersService::UserSearch> parseUserSearch(const platform::http::Context& ctx);

/// The administrators' endpoints below /api/v1/restricted/admin/users. Every change names its
/// account with the query key `userID` and answers {"user": the account as it is afterwards}.
class AdminUsersHandler final {
 public:
  /// `auth` is the service of the guard that admits administrators only.
  AdminUsersHandler(const usersService::UsersService& service, const authService::AuthService& auth)
      : service_(&service), auth_(&auth) {}

  /// Puts the administrators' guard on `group` (/api/v1/restricted/admin/users) and registers
  /// the six routes.
  void Routes(const platform::http::Group& group) const;

  /// GET list?query&limit&offset: a page of the accounts, newest first.
  platform::Status ListUsers(platform::http::Context& ctx) const;
  /// POST approve?userID
  platform::Status Approve(platform::http::Context& ctx) const;
  /// POST deactivate?userID: also ends every session of the account.
  platform::Status Deactivate(platform::http::Context& ctx) const;
  /// POST reactivate?userID
  platform::Status Reactivate(platform::http::Context& ctx) const;
  /// POST set-role?userID with the body {"role": "user" | "admin"} (JSON or a form).
  platform::Status SetRole(platform::http::Context& ctx) const;
  /// POST resend-verification?userID: mails a new verification link.
  platform::Status ResendVerification(platform::http::Context& ctx) const;

 private:
  const usersService::UsersService* service_;
  const authService::AuthService* auth_;
};

}  // namespace restricted
