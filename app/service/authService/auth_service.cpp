/*
 * Signs and checks access tokens, hashes and checks passwords, and makes the refresh tokens that
 * go out with a sign-in. issueSignIn joins the two token kinds: generateAccessToken signs a JWT
 * from the account's data, createRefreshToken stores a digest and hands back the raw text, and
 * both end up in one SignIn. In the other direction ValidateToken checks signature and dates first
 * and decodes the claims only after that. The free functions for digests and passwords use no
 * service state, while the methods read the configuration and reach the database through the
 * store.
 */
#include "app/service/authService/auth_service.hpp"

#include <boost/json.hpp>
#include <chrono>
#include <cmath>

#include "app/db/db.hpp"
#include "app/service/authService/password_policy.hpp"
#include "app/utils/responseErrors/response_errors.hpp"
#include "platform/async/blocking.hpp"
#include "platform/crypto/bcrypt.hpp"
#include "platform/crypto/crypto.hpp"
#include "platform/jwt/jwt.hpp"
#include "platform/log/log.hpp"
#include "platform/regex/regex.hpp"

namespace authService {
namespace {

using namespace responseErrors;

// The work doubles with each step: 10 means 2^10 = 1024 rounds. A stored hash keeps the cost it
// was made with, while checkPassword's substitute hash takes this one, so after a change here
// older accounts and unknown addresses no longer take the same time.
constexpr int kBcryptCost = 10;
constexpr size_t kTokenBytes = 32;
/// bcrypt reads at most this many bytes of a password; longer ones are refused, not cut.
constexpr size_t kMaxPasswordBytes = 72;
/// A bcrypt hash ("$2b$10$" and 53 characters of salt and digest) is never shorter.
constexpr size_t kMinBcryptHashSize = 59;
/// How often an access token equal to a signed-out one is dated a second later.
constexpr int kReissueAttempts = 3;

// Whole seconds, the unit of exp and iat; tokens are dated and checked by this same clock.
std::int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

/// Reads a claim that must be a string when present.
bool readString(const boost::json::object& o, const char* key, std::string& out) {
  const auto* v = o.if_contains(key);
  // Absent and null both succeed and leave `out` at its default; false means a wrong type only.
  if (v == nullptr || v->is_null()) return true;
  if (!v->is_string()) return false;
  out = std::string(v->as_string());
  return true;
}

/// Reads a NumericDate claim (a JSON number, possibly with a fraction) when present.
bool readDate(const boost::json::object& o, const char* key, std::optional<std::int64_t>& out) {
  const auto* v = o.if_contains(key);
  if (v == nullptr || v->is_null()) return true;
  if (v->is_int64()) {
    out = v->as_int64();
  } else if (v->is_uint64()) {
    // A plain cast of 9223372036854775808 would wrap to a negative date; the cap keeps it in the
    // far future.
    out = static_cast<std::int64_t>(std::min<std::uint64_t>(v->as_uint64(), INT64_MAX));
  } else if (v->is_double()) {
    // Saturated like the integers: converting a double outside int64's range is undefined.
    const double d = v->as_double();
    // NaN compares false with both bounds below and would otherwise reach the cast.
    if (std::isnan(d)) return false;
    // The bound is 2^63, which a double holds exactly while INT64_MAX does not, hence >=. The
    // lower bound -2^63 still fits an int64, hence the strict < there.
    if (d >= 9223372036854775808.0) {
      out = INT64_MAX;
    } else if (d < -9223372036854775808.0) {
      out = INT64_MIN;
    } else {
      // The fraction is dropped: 1700000000.9 becomes 1700000000.
      out = static_cast<std::int64_t>(d);
    }
  } else {
    return false;
  }
  return true;
}

// One claim of the wrong type refuses the whole set. A missing one is no error, so a caller may
// see UserID 0 or an empty date.
std::optional<JWTClaims> decodeClaims(const boost::json::object& o) {
  JWTClaims c;
  if (const auto* id = o.if_contains("user_id"); id != nullptr && !id->is_null()) {
    // A JSON integer may be held as signed or unsigned, and both are taken; a negative id, a
    // fraction such as 7.5 or a string is refused.
    if (id->is_uint64()) {
      c.UserID = id->as_uint64();
    } else if (id->is_int64() && id->as_int64() >= 0) {
      c.UserID = static_cast<std::uint64_t>(id->as_int64());
    } else {
      return std::nullopt;
    }
  }
  if (!readString(o, "email", c.Email) || !readString(o, "username", c.Username) ||
      !readString(o, "customer_role", c.CustomerRole) ||
      !readString(o, "first_name", c.FirstName) || !readString(o, "last_name", c.LastName) ||
      !readDate(o, "exp", c.ExpiresAt) || !readDate(o, "nbf", c.NotBefore) ||
      !readDate(o, "iat", c.IssuedAt)) {
    return std::nullopt;
  }
  return c;
}

// Compiled on the first call and shared afterwards; initialization of a local static is
// thread-safe.
const platform::regex::Regex& passwordPolicy() {
  static const platform::regex::Regex policy = [] {
    auto compiled = platform::regex::Regex::compile(kPasswordPattern);
    if (!compiled)
      platform::log::fatal("password policy does not compile: " + compiled.error().text());
    return std::move(*compiled);
  }();
  return policy;
}

}  // namespace

std::unique_ptr<AuthService> AuthService::NewAuthService(const config::Config& cfg,
                                                         platform::mysql::Pool* db,
                                                         const emailService::EmailService& email) {
  if (cfg.Auth.JWTSecret.empty()) {
    platform::log::error(
        "AUTH_JWT_SECRET is empty: access tokens are disabled, every token is refused and "
        "no sign-in can be issued");
  }
  auto service = std::make_unique<AuthService>(cfg, db, email);
  if (db != nullptr) {
    if (const auto st = service->store_.ensureTables(); !st) {
      platform::log::error("could not prepare the account tables: " + st.error().text());
    }
  }
  return service;
}

AuthService::AuthService(const config::Config& cfg, platform::mysql::Pool* db,
                         const emailService::EmailService& email)
    : cfg_(&cfg), db_(db), store_(db), throttle_(cfg.Accounts, db), email_(&email) {}

// Unsalted on purpose of lookup: equal tokens give equal digests, so a row can be found by digest,
// which a salted bcrypt hash would not allow.
std::string hashToken(std::string_view token) {
  return platform::crypto::sha256Hex(token);
}

platform::Result<std::string> generateVerificationToken() {
  return platform::crypto::randomHex(kTokenBytes);
}

platform::Status validatePassword(std::string_view password) {
  // The limit counts bytes, not characters: 40 two-byte letters are 80 bytes and are refused.
  // Testing it first also keeps long input away from the regex.
  if (password.size() > kMaxPasswordBytes || !passwordPolicy().matches(password)) {
    return ErrInvalidPassword;
  }
  return platform::okStatus();
}

platform::Result<std::string> hashPassword(std::string_view password) {
  return platform::async::cpuBound(
      [&] { return platform::crypto::bcryptHash(password, kBcryptCost); });
}

bool checkPassword(std::string_view password, std::string_view storedHash) {
  // An empty hash, as Login passes for an unknown address, falls under this length and selects the
  // substitute below.
  const bool usable = storedHash.size() >= kMinBcryptHashSize;
  const bool match = platform::async::cpuBound([&] {
    // Made once: a hash of the same cost as the stored ones, which no password matches.
    static const std::string unusable = [] {
      auto random = platform::crypto::randomHex(kTokenBytes);
      auto hash =
          platform::crypto::bcryptHash(random ? *random : std::string(64, 'x'), kBcryptCost);
      return hash ? *hash : std::string();
    }();
    return platform::crypto::bcryptVerify(password, usable ? storedHash : unusable);
  });
  // Both conditions are needed: a match against the substitute hash must never count as a sign-in.
  return usable && match;
}

platform::Result<std::string> AuthService::generateAccessToken(const model::Customer& c) const {
  const std::int64_t now = unixNow();
  // Counted from now and not from iat, so moving iat forward below does not lengthen the token's
  // life.
  const std::int64_t exp = now + cfg_->Auth.JWTExpiration;
  std::int64_t iat = now;
  // With sessions ended at 1000.4 and a sign-in in that same second, now is 1000 but the cut is
  // 1001; iat becomes 1001, and the new token is not taken for one from before the cut.
  if (c.SessionsValidAfter) iat = std::max(iat, sessionsCutSeconds(*c.SessionsValidAfter));
  // A token carries no number of its own: two issued for one account in one second are the
  // same text. One that equals a signed-out token would be refused at once, so it is dated a
  // second later instead.
  for (int attempt = 0;; ++attempt, ++iat) {
    const boost::json::object claims{
        {"user_id", c.ID},
        {"email", c.Email},
        {"username", c.Email},
        {"customer_role", c.Role},
        {"first_name", c.FirstName},
        {"last_name", c.LastName},
        {"exp", exp},
        {"iat", iat},
    };
    auto token = platform::jwt::signHS256(boost::json::serialize(claims), cfg_->Auth.JWTSecret);
    // Attempts run from 0 to 3, so at most four tokens are signed and three looked up; the fourth
    // is returned without a lookup.
    if (!token || attempt == kReissueAttempts) return token;
    auto revoked = store_.isAccessTokenRevoked(hashToken(*token));
    // Only a definite answer that the token was signed out starts another round; a failed lookup
    // returns the token as it is.
    if (!revoked || !*revoked) return token;
  }
}

// Asks nothing of the store, so a signed-out token still passes here while its signature and dates
// hold.
platform::Result<JWTClaims> AuthService::ValidateToken(std::string_view token) const {
  auto verified = platform::jwt::verifyHMAC(token, cfg_->Auth.JWTSecret, unixNow());
  if (!verified) {
    if (verified.error().is(platform::jwt::ErrExpired)) return ErrTokenExpired;
    return ErrInvalidToken;
  }
  auto claims = decodeClaims(verified->claims);
  if (!claims) return ErrInvalidToken;
  return *claims;
}

platform::Result<model::Customer> AuthService::GetUserByID(std::uint64_t id) const {
  auto c = store_.customerByID(id);
  if (!c) {
    // Only a missing row means there is no such account; other failures stay database errors, so
    // an outage does not look like a deleted account.
    if (c.error().is(platform::mysql::ErrRecordNotFound)) return ErrUserNotFound;
    return db::databaseError(c.error());
  }
  return c;
}

platform::Result<std::string> AuthService::createRefreshToken(std::uint64_t customerID,
                                                              std::uint64_t family) const {
  auto raw = platform::crypto::randomHex(kTokenBytes);
  if (!raw) return raw.error();
  model::RefreshToken row;
  row.CustomerID = customerID;
  // Only the digest is stored. The raw text exists solely in the return value and cannot be
  // recovered from the row later.
  row.TokenHash = hashToken(*raw);
  row.CreatedAt = platform::now();
  row.ExpiresAt = row.CreatedAt + std::chrono::seconds(cfg_->Auth.RefreshExpiration);
  if (const auto st = store_.insertRefreshToken(row, family); !st) {
    return platform::Error::wrap("failed to store refresh token: %w", st.error());
  }
  return raw;
}

platform::Result<SignIn> AuthService::issueSignIn(const model::Customer& c,
                                                  std::uint64_t family) const {
  // With the access token made first, a failed signing returns before any refresh token row is
  // stored.
  auto access = generateAccessToken(c);
  if (!access) return platform::Error::wrap("failed to generate access token: %w", access.error());
  auto refresh = createRefreshToken(c.ID, family);
  if (!refresh) return platform::Error::wrap("failed to create refresh token: %w", refresh.error());
  SignIn out;
  out.response.AccessToken = std::move(*access);
  out.response.TokenType = "Bearer";
  // A duration in seconds, unlike the exp claim: for a token issued at 1000 with a life of 900,
  // the client reads 900 here and exp holds 1900.
  out.response.ExpiresIn = cfg_->Auth.JWTExpiration;
  out.response.User = view::toSession(c);
  out.refreshToken = std::move(*refresh);
  return out;
}

}  // namespace authService
