#include "app/delivery/middleware/auth/auth_middleware.hpp"

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "platform/http/context.hpp"

namespace middleware {
namespace {

platform::Status refuse(platform::http::Context& ctx, int status, const char* text) {
  ctx.sendJson(status, boost::json::serialize(boost::json::object{{"error", text}}));
  return platform::okStatus();
}

}  // namespace

platform::http::Handler AuthMiddleware(const authService::AuthService& auth) {
  return [&auth](platform::http::Context& ctx) -> platform::Status {
    std::string token;
    const std::string_view header = ctx.header("Authorization").value_or("");
    if (!header.empty()) {
      // Exactly "Bearer", one space, the token: splitting at every single space must give two
      // parts, so a second space anywhere refuses the header.
      const size_t space = header.find(' ');
      if (space == std::string_view::npos || header.substr(0, space) != "Bearer" ||
          header.find(' ', space + 1) != std::string_view::npos) {
        return refuse(ctx, 401, "invalid authorization header format");
      }
      token = std::string(header.substr(space + 1));
    } else {
      token = ctx.cookie("access_token").value_or("");
      if (token.empty()) return refuse(ctx, 401, "authorization token required");
    }
    auto claims = auth.ValidateToken(token);
    if (!claims) return refuse(ctx, 401, "invalid or expired token");
    auto account = auth.GetUserByID(claims->UserID);
    if (!account) return refuse(ctx, 401, "user not found");
    if (!account->IsActive) return refuse(ctx, 403, "user account is inactive");
    ctx.setLocal("user", account->ToSession());
    ctx.setLocal("userID", std::uint64_t{account->ID});
    return ctx.next();
  };
}

}  // namespace middleware
