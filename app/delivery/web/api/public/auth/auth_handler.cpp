/*
 * Turns the account endpoints' HTTP requests into calls on the auth service, and the results into
 * JSON answers, redirects and cookies. Handlers that need a body bind it first and answer 400 for
 * an unreadable body or a missing field before the service is called. A successful login,
 * confirmation, refresh or Google callback ends in setAuthCookies, and signing out empties the
 * same three cookies. Google sign-in spans two requests joined by the oauth_state cookie:
 * GoogleLogin stores the state, GoogleCallback compares and spends it. Routes depends on order,
 * since the guard covers only what is registered after it.
 */
#include "app/delivery/web/api/public/auth/auth_handler.hpp"

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <ctime>

#include "app/delivery/middleware/auth/auth_middleware.hpp"
#include "app/utils/i18n/translations_store.hpp"
#include "app/utils/responseErrors/response_errors.hpp"
#include "platform/crypto/crypto.hpp"
#include "platform/http/binding.hpp"
#include "platform/http/cookie.hpp"
#include "platform/http/static_files.hpp"
#include "platform/log/log.hpp"

namespace public_ {
namespace {

using namespace responseErrors;
using platform::http::Context;

// Seconds subtracted from the current time to expire a cookie. At 10:00 the cookie is dated 09:00,
// so a browser whose clock runs less than an hour behind still drops it.
constexpr std::time_t kClearedCookieAge = 3600;
// Seconds a user has to finish at Google, ten minutes. After that the browser no longer sends the
// cookie and GoogleCallback answers 400.
constexpr std::time_t kOAuthStateLife = 600;
constexpr const char* kOAuthStateCookie = "oauth_state";

// Takes a catalogue key, not a text; T_ resolves it with the request at hand. The returned status
// is ok because the answer is already written to the context.
platform::Status answerMessage(Context& ctx, int status, std::string_view key) {
  ctx.sendJson(status,
               boost::json::serialize(boost::json::object{{"message", i18n::T_(ctx, key)}}));
  return platform::okStatus();
}

// Serializes `response` alone. The refresh token beside it is not passed on here; it reaches the
// client through the cookie that setAuthCookies adds.
platform::Status answerSignIn(Context& ctx, int status, const authService::SignIn& signIn) {
  ctx.sendJson(status, boost::json::serialize(view::toJson(signIn.response)));
  return platform::okStatus();
}

/// Adds the Set-Cookie field of every cookie this handler sets: path "/", SameSite=Lax, expiring
/// at `expires`.
void addCookie(Context& ctx, std::string_view name, std::string value, std::time_t expires,
               bool httpOnly, bool secure) {
  platform::http::Cookie c;
  c.name = std::string(name);
  c.value = std::move(value);
  c.path = "/";
  c.expires = platform::http::formatHttpDate(expires);
  c.httpOnly = httpOnly;
  c.secure = secure;
  c.sameSite = "Lax";
  // Appends rather than replaces: each cookie needs its own Set-Cookie field, and one answer can
  // carry four of them, the spent state and the three session cookies after a Google callback.
  ctx.response().headers.add("Set-Cookie", platform::http::formatSetCookie(c));
}

/// The oauth_state cookie with `value`, expiring at `expires`.
void setStateCookie(Context& ctx, std::string value, std::time_t expires, bool secure) {
  // HttpOnly, because page scripts have no use for the state; it only has to come back to
  // GoogleCallback.
  addCookie(ctx, kOAuthStateCookie, std::move(value), expires, true, secure);
}

/// The refresh token of the request: the cookie's, else the one of a JSON body (a form or an
/// unreadable body carries none).
std::string presentedRefreshToken(Context& ctx) {
  // The cookie wins; the body is bound only when the cookie is absent or empty.
  std::string token = ctx.cookie("refresh_token").value_or("");
  if (token.empty()) {
    // A failed bind leaves the token empty, which callers treat as "none given". The search for
    // "json" admits application/json as well as types such as application/problem+json. A form
    // also binds, but its token is passed over.
    if (auto body = platform::http::bindBody(ctx.request(), {"refresh_token"});
        body && platform::http::mediaType(ctx.header("Content-Type").value_or("")).find("json") !=
                    std::string_view::npos) {
      token = body->get("refresh_token");
    }
  }
  return token;
}

/// The access token of the request: the bearer token, else the cookie's.
std::string presentedAccessToken(Context& ctx) {
  const std::string_view header = ctx.header("Authorization").value_or("");
  constexpr std::string_view kBearer = "Bearer ";
  // The prefix must match exactly, capital letter and single space included: "Bearer abc" yields
  // "abc", while "bearer abc" falls through to the cookie.
  if (header.starts_with(kBearer)) return std::string(header.substr(kBearer.size()));
  return ctx.cookie("access_token").value_or("");
}

}  // namespace

void AuthHandler::setAuthCookies(Context& ctx, const std::string& accessToken,
                                 const std::string& refreshToken) const {
  // One clock reading dates all the cookies, so access_token and is_authenticated, which share
  // JWTExpiration, run out together. With a lifetime of 900 both end 15 minutes from now.
  const std::time_t now = std::time(nullptr);
  // Browsers return Secure cookies over HTTPS, so the flag is set in production only and a plain
  // HTTP setup elsewhere can still sign in.
  const bool secure = config_->App.Environment == "production";
  const auto cookie = [&](std::string_view name, std::string value, std::int64_t lifetime,
                          bool httpOnly) {
    addCookie(ctx, name, std::move(value), now + static_cast<std::time_t>(lifetime), httpOnly,
              secure);
  };
  cookie("access_token", accessToken, config_->Auth.JWTExpiration, true);
  // With an empty refresh token no field is sent at all, so a refresh_token cookie the browser
  // already holds stays as it was.
  if (!refreshToken.empty())
    cookie("refresh_token", refreshToken, config_->Auth.RefreshExpiration, true);
  // Readable by page scripts, unlike the two tokens: it shows that a session exists without
  // exposing either of them.
  cookie("is_authenticated", "1", config_->Auth.JWTExpiration, false);
}

// A browser replaces a cookie when name and path agree, so each one is sent again through
// addCookie with the same path and a past date. A cookie added to setAuthCookies must be listed
// here too, or it outlives the sign-out.
void AuthHandler::clearAuthCookies(Context& ctx) const {
  const std::time_t expired = std::time(nullptr) - kClearedCookieAge;
  const bool secure = config_->App.Environment == "production";
  for (const auto& [name, httpOnly] :
       {std::pair{"access_token", true}, std::pair{"refresh_token", true},
        std::pair{"is_authenticated", false}}) {
    addCookie(ctx, name, "", expired, httpOnly, secure);
  }
}

platform::Status AuthHandler::Login(Context& ctx) const {
  auto body = platform::http::bindBody(ctx.request(), {"email", "password"});
  if (!body) return sendError(ctx, ErrInvalidBody, 400);
  view::LoginRequest req{body->get("email"), body->get("password")};
  if (req.Email.empty() || req.Password.empty())
    return sendError(ctx, ErrEmailPasswordRequired, 400);
  // Works in both directions: it brings the client's address to the service and is read again
  // below for the waiting time. It therefore has to be a named variable that outlives the call.
  authService::LoginAttempt attempt{ctx.request().remoteAddr};
  auto signIn = authService_->Login(req, attempt);
  if (!signIn) {
    if (signIn.error().is(ErrTooManyAttempts)) {
      // The HTTP field takes a bare number, so only the duration's count is written, without a
      // unit.
      ctx.response().headers.set("Retry-After", std::to_string(attempt.retryAfter.count()));
    }
    return sendError(ctx, signIn.error());
  }
  setAuthCookies(ctx, signIn->response.AccessToken, signIn->refreshToken);
  return answerSignIn(ctx, 200, *signIn);
}

// Sets no cookies: registering does not sign the user in. That happens in CompleteRegistration,
// once the confirmation token is presented.
platform::Status AuthHandler::Register(Context& ctx) const {
  auto body = platform::http::bindBody(
      ctx.request(),
      {"error_msg", "email", "password", "confirm_password", "first_name", "last_name", "lang"});
  if (!body) return sendError(ctx, ErrInvalidBody, 400);
  // The initialisers are matched by position and come from the same kind of call, so two swapped
  // lines would still compile and mix up the fields.
  view::RegisterRequest req{body->get("error_msg"),  body->get("email"),
                            body->get("password"),   body->get("confirm_password"),
                            body->get("first_name"), body->get("last_name"),
                            body->get("lang")};
  // Only presence is checked here. Whether confirm_password equals the password is left to the
  // service, which receives both.
  if (req.FirstName.empty() || req.LastName.empty())
    return sendError(ctx, ErrFirstLastNameRequired, 400);
  if (req.Email.empty() || req.Password.empty())
    return sendError(ctx, ErrEmailPasswordRequired, 400);
  if (const auto st = authService_->Register(req); !st) {
    platform::log::print("Register error: " + st.error().text());
    return sendError(ctx, st.error());
  }
  return answerMessage(ctx, 201, "auth.auth_registration_successful");
}

// An accepted token signs the user in at once, with the same cookies as Login but status 201.
platform::Status AuthHandler::CompleteRegistration(Context& ctx) const {
  auto body = platform::http::bindBody(ctx.request(), {"token"});
  if (!body) return sendError(ctx, ErrInvalidBody, 400);
  view::CompleteRegistrationRequest req{body->get("token")};
  if (req.Token.empty()) return sendError(ctx, ErrTokenRequired, 400);
  auto signIn = authService_->CompleteRegistration(req);
  if (!signIn) return sendError(ctx, signIn.error());
  setAuthCookies(ctx, signIn->response.AccessToken, signIn->refreshToken);
  return answerSignIn(ctx, 201, *signIn);
}

platform::Status AuthHandler::ForgotPassword(Context& ctx) const {
  auto body = platform::http::bindBody(ctx.request(), {"email"});
  if (!body) return sendError(ctx, ErrInvalidBody, 400);
  const std::string& email = body->get("email");
  if (email.empty()) return sendError(ctx, ErrEmailRequired, 400);
  // A failure goes to the log only. The answer below is the same 200 either way, so it does not
  // reveal whether the address has an account.
  if (const auto st = authService_->RequestPasswordReset(email); !st) {
    platform::log::print("Password reset request error: " + st.error().text());
  }
  return answerMessage(ctx, 200, "auth.auth_if_account_exists");
}

// Sets no cookies, so after a reset the user still has to sign in through Login with the new
// password.
platform::Status AuthHandler::ResetPassword(Context& ctx) const {
  auto body = platform::http::bindBody(ctx.request(), {"token", "password"});
  if (!body) return sendError(ctx, ErrInvalidBody, 400);
  view::ResetPasswordRequest req{body->get("token"), body->get("password")};
  if (req.Token.empty() || req.Password.empty())
    return sendError(ctx, ErrTokenPasswordRequired, 400);
  if (const auto st = authService_->ResetPassword(req.Token, req.Password); !st) {
    return sendError(ctx, st.error());
  }
  return answerMessage(ctx, 200, "auth.auth_password_reset_successfully");
}

// Works without the guard: missing tokens are passed on as empty strings, and even a client
// without a session gets its cookies cleared and a 200. An expired access token therefore does not
// stop anyone from signing out.
platform::Status AuthHandler::Logout(Context& ctx) const {
  authService_->SignOut(presentedAccessToken(ctx), presentedRefreshToken(ctx));
  clearAuthCookies(ctx);
  return answerMessage(ctx, 200, "auth.auth_logged_out_successfully");
}

platform::Status AuthHandler::LogoutEverywhere(Context& ctx) const {
  const auto* id = ctx.get(middleware::kUserIDLocal);
  if (id == nullptr) return sendError(ctx, ErrNotAuthenticated, 401);
  // On failure the cookies stay, because sessions may still be alive and the user needs this one
  // to try again. The cause is logged, and the client is told only that the service is
  // unavailable.
  if (const auto st = authService_->SignOutEverywhere(*id); !st) {
    platform::log::print("Sign-out everywhere error: " + st.error().text());
    return sendError(ctx, ErrServiceUnavailable);
  }
  clearAuthCookies(ctx);
  return answerMessage(ctx, 200, "auth.auth_logged_out_everywhere");
}

platform::Status AuthHandler::ResendVerification(Context& ctx) const {
  auto body = platform::http::bindBody(ctx.request(), {"email"});
  if (!body) return sendError(ctx, ErrInvalidBody, 400);
  const std::string& email = body->get("email");
  if (email.empty()) return sendError(ctx, ErrEmailRequired, 400);
  // As in ForgotPassword, an error shows only in the log and the answer does not change with it.
  if (const auto st = authService_->ResendVerification(email); !st) {
    platform::log::print("Verification resend error: " + st.error().text());
  }
  return answerMessage(ctx, 200, "auth.auth_verification_resent");
}

platform::Status AuthHandler::RefreshToken(Context& ctx) const {
  const std::string token = presentedRefreshToken(ctx);
  if (token.empty()) return sendError(ctx, ErrRefreshTokenRequired, 400);
  auto signIn = authService_->RefreshToken(token);
  if (!signIn) {
    // While the database cannot be asked the session is not over: the cookies stay.
    if (!signIn.error().is(ErrServiceUnavailable)) clearAuthCookies(ctx);
    return sendError(ctx, signIn.error());
  }
  // The tokens of the result replace the presented ones in the browser. If the service returns no
  // refresh token, the old cookie is kept.
  setAuthCookies(ctx, signIn->response.AccessToken, signIn->refreshToken);
  return answerSignIn(ctx, 200, *signIn);
}

// Answers from the user record the guard stored for this request, without another call on the
// service.
platform::Status AuthHandler::Me(Context& ctx) const {
  const auto* user = ctx.get(middleware::kUserLocal);
  if (user == nullptr) return sendError(ctx, ErrNotAuthenticated, 401);
  ctx.sendJson(200, boost::json::serialize(boost::json::object{{"user", view::toJson(*user)}}));
  return platform::okStatus();
}

platform::Status AuthHandler::GoogleLogin(Context& ctx) const {
  auto state = authService_->GenerateOAuthState();
  if (!state) return sendError(ctx, state.error(), 500);
  // The address must be built before the state is moved into the cookie below. In the other order
  // Google would receive a moved-from string and the comparison in GoogleCallback would fail.
  const std::string location = authService_->GetGoogleAuthURL(*state);
  setStateCookie(ctx, std::move(*state), std::time(nullptr) + kOAuthStateLife,
                 config_->App.Environment == "production");
  ctx.redirect(location, 303);
  return platform::okStatus();
}

platform::Status AuthHandler::GoogleCallback(Context& ctx) const {
  const std::string expected = ctx.cookie(kOAuthStateCookie).value_or("");
  const std::string presented = ctx.query("state").value_or("");
  // The empty check comes first because a missing cookie and a missing parameter both read as ""
  // and would compare equal. The constant-time comparison keeps its duration from telling how much
  // of the state matched.
  if (expected.empty() || !platform::crypto::constantTimeEquals(expected, presented)) {
    return sendError(ctx, ErrInvalidToken, 400);
  }
  // The state is spent once presented, whatever becomes of this callback.
  setStateCookie(ctx, "", std::time(nullptr) - kClearedCookieAge,
                 config_->App.Environment == "production");
  // Google sends no code when the user declines, so that case ends in a 400 without a service
  // call, with the state already spent.
  const std::string code = ctx.query("code").value_or("");
  if (code.empty()) return sendError(ctx, ErrInvalidBody, 400);
  auto signIn = authService_->HandleGoogleCallback(code);
  if (!signIn) {
    platform::log::print("Google OAuth callback error: " + signIn.error().text());
    return sendError(ctx, signIn.error());
  }
  setAuthCookies(ctx, signIn->response.AccessToken, signIn->refreshToken);
  const std::string& lang = signIn->response.User.Lang;
  // An account with Lang "de" lands on BaseURL plus "/de", one without a language on "/en". Status
  // 303 makes the browser fetch the page with GET.
  ctx.redirect(config_->App.BaseURL + "/" + (lang.empty() ? std::string("en") : lang), 303);
  return platform::okStatus();
}

void AuthHandler::Routes(const platform::http::Group& group) const {
  // The routes keep this pointer, so the handler must live as long as the router can call them.
  const AuthHandler* h = this;
  group.post("/login", [h](Context& ctx) { return h->Login(ctx); });
  group.post("/register", [h](Context& ctx) { return h->Register(ctx); });
  group.post("/complete-registration", [h](Context& ctx) { return h->CompleteRegistration(ctx); });
  group.post("/forgot-password", [h](Context& ctx) { return h->ForgotPassword(ctx); });
  group.post("/reset-password", [h](Context& ctx) { return h->ResetPassword(ctx); });
  group.post("/logout", [h](Context& ctx) { return h->Logout(ctx); });
  group.post("/resend-verification", [h](Context& ctx) { return h->ResendVerification(ctx); });
  group.post("/refresh", [h](Context& ctx) { return h->RefreshToken(ctx); });
  group.get("/google", [h](Context& ctx) { return h->GoogleLogin(ctx); });
  group.get("/google/callback", [h](Context& ctx) { return h->GoogleCallback(ctx); });
  // Order matters here: placed above the public routes, the guard would demand a session for
  // signing in; placed below the next two, they would find no user and answer 401.
  group.use(middleware::AuthMiddleware(*authService_));
  group.get("/me", [h](Context& ctx) { return h->Me(ctx); });
  group.post("/logout-everywhere", [h](Context& ctx) { return h->LogoutEverywhere(ctx); });
}

}  // namespace public_
