/*
 * Builds the handler that guards routes: it takes a token from the `Authorization` header or else
 * a cookie, has the auth service resolve it to an account, and checks that account against the
 * required access. Each refusal returns before `ctx.next()`, and the session and user ID are
 * stored for later handlers only once every check has passed.
 */
#include "app/delivery/middleware/auth/auth_middleware.hpp"

#include "app/utils/responseErrors/response_errors.hpp"
#include "platform/http/context.hpp"

namespace middleware {
namespace {

using namespace responseErrors;

}  // namespace

platform::http::Handler AuthMiddleware(const authService::AuthService& auth, Access access) {
  // `auth` is captured by reference, so the service must outlive the returned handler.
  return [&auth, access](platform::http::Context& ctx) -> platform::Status {
    std::string token;
    const std::string_view header = ctx.header("Authorization").value_or("");
    // A header that is present decides alone: a malformed one is refused even when the request
    // also carries a valid cookie.
    if (!header.empty()) {
      // Exactly "Bearer", one space, the token: splitting at every single space must give two
      // parts, so a second space anywhere refuses the header.
      const size_t space = header.find(' ');
      if (space == std::string_view::npos || header.substr(0, space) != "Bearer" ||
          header.find(' ', space + 1) != std::string_view::npos) {
        return sendErrorText(ctx, 401, "invalid authorization header format");
      }
      token = std::string(header.substr(space + 1));
    } else {
      token = ctx.cookie("access_token").value_or("");
      if (token.empty()) return sendErrorText(ctx, 401, "authorization token required");
    }
    auto account = auth.Authenticate(token);
    if (!account) {
      if (account.error().is(ErrServiceUnavailable)) return sendError(ctx, ErrServiceUnavailable);
      if (account.error().is(ErrUserNotFound)) return sendErrorText(ctx, 401, "user not found");
      return sendErrorText(ctx, 401, "invalid or expired token");
    }
    if (!account->IsActive) return sendErrorText(ctx, 403, "user account is inactive");
    if (access == Access::Approved && !auth.IsApproved(*account)) {
      return sendError(ctx, ErrAccountNotApproved);
    }
    if (access == Access::Admin && !account->IsAdmin()) return sendError(ctx, ErrForbidden);
    ctx.set(kUserLocal, view::toSession(*account));
    ctx.set(kUserIDLocal, account->ID);
    return ctx.next();
  };
}

}  // namespace middleware
