// Google sign-in for AuthService: the authorization address, the authorization-code exchange at
// Google's token endpoint, the profile from the user-information endpoint, and the account that
// the profile belongs to. Neither the client secret nor a code or token ever goes into an error
// text, since those end up in the process log.

#include <algorithm>
#include <boost/json.hpp>
#include <utility>
#include <vector>

#include "app/service/authService/auth_service.hpp"
#include "app/utils/responseErrors/response_errors.hpp"
#include "platform/crypto/crypto.hpp"
#include "platform/http/query.hpp"
#include "platform/httpclient/client.hpp"
#include "platform/json/parse.hpp"

namespace authService {
namespace {

using namespace responseErrors;
using Fields = std::vector<std::pair<std::string, std::string>>;

constexpr size_t kStateBytes = 16;
/// How much of an OAuth error code from the token endpoint goes into the error text.
constexpr size_t kMaxErrorCodeChars = 64;
const std::vector<std::string> kDefaultScopes = {
    "https://www.googleapis.com/auth/userinfo.email",
    "https://www.googleapis.com/auth/userinfo.profile",
};

std::string joinScopes(const std::vector<std::string>& scopes) {
  std::string out;
  for (const auto& s : scopes) {
    if (!out.empty()) out.push_back(' ');
    out.append(s);
  }
  return out;
}

/// The OAuth `error` code of a token endpoint's error answer, when it has one, as a suffix.
std::string oauthErrorCode(const std::string& body) {
  const auto v = platform::json::parse(body);
  if (!v || !v->is_object()) return "";
  const auto* code = v->as_object().if_contains("error");
  if (code == nullptr || !code->is_string()) return "";
  std::string text(code->as_string());
  if (text.size() > kMaxErrorCodeChars) text.resize(kMaxErrorCodeChars);
  return " (" + text + ")";
}

/// Exchanges the authorization code for Google's access token. The client authenticates with
/// form parameters, not HTTP Basic credentials.
platform::Result<std::string> exchangeCode(const config::GoogleOAuthConfig& google,
                                           const std::string& code) {
  Fields form = {
      {"client_id", google.ClientID},
      {"client_secret", google.ClientSecret},
      {"code", code},
      {"grant_type", "authorization_code"},
  };
  if (!google.RedirectURL.empty()) form.emplace_back("redirect_uri", google.RedirectURL);
  platform::httpclient::Request req;
  req.method = "POST";
  req.url = google.TokenURL;
  req.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                 {"Accept", "application/json"}};
  req.body = platform::httpclient::formBody(form);
  auto res = platform::httpclient::perform(req);
  if (!res) return res.error();
  if (res->status < 200 || res->status > 299) {
    return platform::Error::make("token endpoint answered status " + std::to_string(res->status) +
                                 oauthErrorCode(res->body));
  }
  const auto v = platform::json::parse(res->body);
  if (!v || !v->is_object())
    return platform::Error::make("token endpoint answer is not a JSON object");
  const auto* token = v->as_object().if_contains("access_token");
  if (token == nullptr || !token->is_string() || token->as_string().empty()) {
    return platform::Error::make("token endpoint answer has no access_token");
  }
  return std::string(token->as_string());
}

/// Reads a member that must be a string when present; null reads as absent.
platform::Status readString(const boost::json::object& o, const char* key, std::string& out) {
  const auto* v = o.if_contains(key);
  if (v == nullptr || v->is_null()) return platform::okStatus();
  if (!v->is_string())
    return platform::Error::make(std::string("user info member ") + key + " is not a string");
  out = std::string(v->as_string());
  return platform::okStatus();
}

platform::Result<view::GoogleUserInfo> decodeUserInfo(const std::string& body) {
  const auto parsed = platform::json::parse(body);
  if (!parsed)
    return platform::Error::make("user info is not valid JSON: " + parsed.error().text());
  const boost::json::value& v = *parsed;
  view::GoogleUserInfo info;
  if (v.is_null()) return info;
  if (!v.is_object()) return platform::Error::make("user info is not a JSON object");
  const auto& o = v.as_object();
  for (const auto& [key, field] :
       {std::pair{"id", &info.ID}, std::pair{"email", &info.Email}, std::pair{"name", &info.Name},
        std::pair{"given_name", &info.GivenName}, std::pair{"family_name", &info.FamilyName},
        std::pair{"picture", &info.Picture}}) {
    if (auto st = readString(o, key, *field); !st) return st.error();
  }
  if (const auto* verified = o.if_contains("verified_email");
      verified != nullptr && !verified->is_null()) {
    if (!verified->is_bool())
      return platform::Error::make("user info member verified_email is not a boolean");
    info.VerifiedEmail = verified->as_bool();
  }
  return info;
}

}  // namespace

platform::Result<std::string> AuthService::GenerateOAuthState() const {
  return platform::crypto::randomHex(kStateBytes);
}

std::string AuthService::GetGoogleAuthURL(const std::string& state) const {
  const config::GoogleOAuthConfig& google = cfg_->OAuth.Google;
  Fields params = {
      {"access_type", "online"},
      {"client_id", google.ClientID},
      {"response_type", "code"},
      {"scope", joinScopes(google.Scopes.empty() ? kDefaultScopes : google.Scopes)},
  };
  if (!google.RedirectURL.empty()) params.emplace_back("redirect_uri", google.RedirectURL);
  if (!state.empty()) params.emplace_back("state", state);
  std::sort(params.begin(), params.end());
  // An endpoint that already carries a query keeps it.
  const char joiner = google.AuthURL.find('?') == std::string::npos ? '?' : '&';
  return google.AuthURL + joiner + platform::httpclient::formBody(params);
}

platform::Result<view::GoogleUserInfo> AuthService::fetchGoogleUserInfo(
    const std::string& accessToken) const {
  platform::httpclient::Request req;
  req.url = cfg_->OAuth.Google.UserInfoURL;
  req.headers = {{"Authorization", "Bearer " + accessToken}, {"Accept", "application/json"}};
  auto res = platform::httpclient::perform(req);
  if (!res) return res.error();
  // Google's error answers decode into empty fields, which the verified-address check refuses.
  return decodeUserInfo(res->body);
}

platform::Result<SignIn> AuthService::HandleGoogleCallback(const std::string& code) const {
  auto token = exchangeCode(cfg_->OAuth.Google, code);
  if (!token) return platform::Error::wrap("failed to exchange code: %w", token.error());
  auto info = fetchGoogleUserInfo(*token);
  if (!info) return platform::Error::wrap("failed to fetch user info: %w", info.error());
  if (!info->VerifiedEmail) return ErrEmailNotVerified;
  auto account = findOrCreateGoogleUser(*info);
  if (!account) return account.error();
  return issueSignIn(*account);
}

platform::Result<model::Customer> AuthService::findOrCreateGoogleUser(
    const view::GoogleUserInfo& info) const {
  const platform::TimePoint now = platform::now();
  // A lookup that fails for any reason moves on to the next one.
  if (auto byID = store_.customerByProviderID(std::string(model::AuthProvider::Google), info.ID)) {
    // A switched-off account stays switched off, whatever Google says about its owner.
    if (!byID->IsActive) return ErrUserInactive;
    auto recorded = store_.recordGoogleSignIn(byID->ID, info.Picture, now);
    // Switched off while Google was asked.
    if (recorded && !*recorded) return ErrUserInactive;
    byID->AvatarURL = info.Picture;
    byID->LastLoginAt = now;
    return byID;
  }

  if (auto byEmail = store_.customerByEmail(info.Email)) {
    if (!byEmail->IsActive) return ErrUserInactive;
    // The password of a never-verified account was chosen by whoever registered the address,
    // before anyone proved owning it; the link clears it, so it cannot open the Google user's
    // account.
    bool verifiedNow = false;
    auto linked = store_.linkGoogle(byEmail->ID, info.ID, info.Picture, now, verifiedNow);
    if (linked && !*linked) return ErrUserInactive;
    if (verifiedNow) {
      byEmail->Password.clear();
      byEmail->EmailVerified = true;
      if (!byEmail->Approved && IsApproved(*byEmail)) (void)store_.approve(byEmail->ID, 0);
      (void)email_->SendNewUserAdminNotification(info.Email, info.Name, cfg_->App.BaseURL);
    }
    byEmail->Provider = model::AuthProvider::Google;
    byEmail->ProviderID = info.ID;
    byEmail->AvatarURL = info.Picture;
    byEmail->EmailVerified = true;
    byEmail->LastLoginAt = now;
    return byEmail;
  }

  model::Customer c;
  c.Email = info.Email;
  c.FirstName = info.GivenName;
  c.LastName = info.FamilyName;
  c.ProviderID = info.ID;
  c.AvatarURL = info.Picture;
  c.Role = model::CustomerRole::User;
  c.Provider = model::AuthProvider::Google;
  c.IsActive = true;
  c.EmailVerified = true;
  c.Lang = "en";
  c.LastLoginAt = now;
  if (const auto st = store_.insertCustomer(c); !st) {
    return platform::Error::wrap("failed to create user: %w", st.error());
  }
  if (IsApproved(c)) {
    (void)store_.approve(c.ID, 0);
    c.Approved = true;
  }
  (void)email_->SendNewUserAdminNotification(info.Email, info.Name, cfg_->App.BaseURL);
  return c;
}

}  // namespace authService
