#pragma once

#include <cstdint>

#include "app/service/authService/auth_service.hpp"
#include "app/view/auth.hpp"
#include "platform/http/context.hpp"
#include "platform/http/router.hpp"

namespace middleware {

/// The signed-in account of a request behind the guard.
inline constexpr platform::http::Local<view::UserSession> kUserLocal{"user"};
/// The id of the signed-in account of a request behind the guard.
inline constexpr platform::http::Local<std::uint64_t> kUserIDLocal{"userID"};

/// What a guarded route asks of the signed-in account.
enum class Access {
  /// Any active account (its own profile, signing out everywhere).
  SignedIn,
  /// An active account that may change the shop (approved, or an administrator).
  Approved,
  /// An administrator.
  Admin,
};

/// The guard of restricted routes: takes the access token from "Authorization: Bearer <token>"
/// or, without that header, from the `access_token` cookie, verifies it, reloads the account and
/// refuses inactive ones; on success sets the locals `kUserLocal` and `kUserIDLocal`. Token
/// refusals are fixed English texts with 401; a token signed out or older than the account's last
/// end of sessions is refused like a bad one. When the account cannot be read the answer is 503
/// (try again), not 401 (signed out). An account without the access the route asks for gets 403
/// with the catalogue's text.
platform::http::Handler AuthMiddleware(const authService::AuthService& auth,
                                       Access access = Access::SignedIn);

}  // namespace middleware
