#pragma once

#include "app/service/authService/auth_service.hpp"
#include "platform/http/router.hpp"

namespace middleware {

/// The guard of restricted routes: takes the access token from "Authorization: Bearer <token>"
/// or, without that header, from the `access_token` cookie, verifies it, reloads the account and
/// refuses inactive ones; on success sets the locals `user` (view::UserSession) and `userID`
/// (std::uint64_t). Refusals are fixed English texts.
platform::http::Handler AuthMiddleware(const authService::AuthService& auth);

}  // namespace middleware
