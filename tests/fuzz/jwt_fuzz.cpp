// libFuzzer target for access tokens: the JWT check of platform/jwt and AuthService's
// ValidateToken over it, with a fixed test secret.
//
// Input: "<token>\n<claims JSON>"; the token is checked as it is, the claims are signed here
// and the signed token checked, also after single-character changes.
//
// Invariants: a token accepted, or reported expired, carries three canonical base64url parts,
// an HS256/384/512 header and exactly the HMAC of its first two parts under the secret (checked
// here with OpenSSL directly), and is refused under any other key; an accepted token's `exp`
// lies after now and its `nbf` not after it; a token signed here is accepted whenever its
// claims are an object without time claims, is never accepted under another key, and is
// refused after any change of one character; ValidateToken agrees with the check (expired
// exactly when the check says so) and its claims are those of the token.

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>

#include "app/service/authService/auth_service.hpp"
#include "app/service/emailService/email_service.hpp"
#include "app/service/langsService/lang_service.hpp"
#include "app/utils/i18n/translations_store.hpp"
#include "app/utils/responseErrors/response_errors.hpp"
#include "platform/jwt/jwt.hpp"
#include "tests/fuzz/fuzz_support.hpp"
#include "tests/fuzz/json_support.hpp"

namespace {

using fuzz::require;
using platform::jwt::ErrExpired;

constexpr std::string_view kSecret = "fuzz-test-secret-4f1c9a0e7b2d5863";

std::int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

// Canonical unpadded base64url (RFC 4648 section 5), written from the RFC.
std::optional<std::string> decode(std::string_view text) {
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (const char c : text) {
    const int v = sextet(c);
    if (v < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  if ((bits & ((1u << count) - 1)) != 0) return std::nullopt;
  return out;
}

std::string hmac(const EVP_MD* md, std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  require(HMAC(md, key.data(), static_cast<int>(key.size()),
               reinterpret_cast<const unsigned char*>(data.data()), data.size(), out,
               &length) != nullptr);
  return {reinterpret_cast<const char*>(out), length};
}

// True when `token` is three canonical parts with an HMAC header and the HMAC of its first two
// parts under `key` as the third.
bool signedWith(std::string_view token, std::string_view key) {
  const auto parts = fuzz::split(token, '.');
  if (parts.size() != 3) return false;
  const auto header = decode(parts[0]);
  const auto payload = decode(parts[1]);
  const auto signature = decode(parts[2]);
  if (!header || !payload || !signature) return false;
  boost::system::error_code ec;
  const boost::json::value h = boost::json::parse(*header, ec);
  if (ec || !h.is_object()) return false;
  const auto* alg = h.get_object().if_contains("alg");
  if (alg == nullptr || !alg->is_string()) return false;
  const EVP_MD* md = alg->get_string() == "HS256"   ? EVP_sha256()
                     : alg->get_string() == "HS384" ? EVP_sha384()
                     : alg->get_string() == "HS512" ? EVP_sha512()
                                                    : nullptr;
  if (md == nullptr) return false;
  const std::string_view signingInput = token.substr(0, parts[0].size() + 1 + parts[1].size());
  return hmac(md, key, signingInput) == *signature;
}

bool isExpired(const platform::Result<platform::jwt::Verified>& r) {
  return !r.ok() && r.error() == ErrExpired;
}

void checkTimes(const boost::json::object& claims, std::int64_t now) {
  for (const char* name : {"exp", "nbf"}) {
    const auto* v = claims.if_contains(name);
    if (v == nullptr) continue;
    require(v->is_number());
    // Boost.JSON reads zero with a huge exponent ("0e400") as NaN, which the check, like
    // the number written, takes as a moment long past.
    const double read = v->to_number<double>();
    const double at = std::isnan(read) ? 0.0 : read;
    require(std::string_view(name) == "exp" ? static_cast<double>(now) < at
                                            : static_cast<double>(now) >= at);
  }
}

const authService::AuthService& service() {
  static const config::Config cfg = [] {
    config::Config c;
    c.Auth.JWTSecret = std::string(kSecret);
    c.Auth.JWTExpiration = 900;
    return c;
  }();
  // No database and no outbox: the service only reads tokens here.
  static i18n::TranslationsStore texts;
  static const langsService::LangService langs(nullptr, texts);
  static const emailService::EmailService email(cfg.Email, nullptr, langs);
  static const authService::AuthService auth(cfg, nullptr, email);
  return auth;
}

// ValidateToken reads the clock itself: it must agree with the check at a moment around its
// call.
void checkValidate(std::string_view token) {
  const std::int64_t before = unixNow();
  const auto claims = service().ValidateToken(token);
  const std::int64_t after = unixNow();
  const auto atBefore = platform::jwt::verifyHMAC(token, kSecret, before);
  const auto atAfter = platform::jwt::verifyHMAC(token, kSecret, after);
  if (claims) {
    const auto& verified = atBefore ? atBefore : atAfter;
    require(verified.ok());
    const boost::json::object& c = verified->claims;
    if (const auto* id = c.if_contains("user_id"); id != nullptr && id->is_uint64()) {
      require(claims->UserID == id->get_uint64());
    } else if (id != nullptr && id->is_int64()) {
      require(claims->UserID == static_cast<std::uint64_t>(id->get_int64()));
    } else {
      require(claims->UserID == 0);
    }
    if (const auto* email = c.if_contains("email"); email != nullptr && email->is_string()) {
      require(claims->Email == email->get_string());
    }
    return;
  }
  if (claims.error().is(responseErrors::ErrTokenExpired)) {
    require(isExpired(atBefore) || isExpired(atAfter));
  } else {
    require(claims.error().is(responseErrors::ErrInvalidToken));
    require(!isExpired(atBefore) || !isExpired(atAfter));
  }
}

void checkToken(std::string_view token, std::int64_t now) {
  const auto verified = platform::jwt::verifyHMAC(token, kSecret, now);
  if (verified || isExpired(verified)) {
    require(signedWith(token, kSecret));
    require(!platform::jwt::verifyHMAC(token, "other-secret", now).ok());
    require(!platform::jwt::verifyHMAC(token, "", now).ok());
    require(!isExpired(platform::jwt::verifyHMAC(token, std::string(kSecret) + "x", now)));
  }
  if (verified) {
    const auto payload = decode(fuzz::split(token, '.')[1]);
    require(payload.has_value());
    require(fuzz::sameJson(boost::json::parse(*payload), verified->claims));
    checkTimes(verified->claims, now);
  }
  checkValidate(token);
}

void checkSigned(std::string_view claimsJson, std::int64_t now) {
  const auto token = platform::jwt::signHS256(claimsJson, kSecret);
  require(token.ok() && signedWith(*token, kSecret));
  require(!platform::jwt::signHS256(claimsJson, "").ok());
  const auto verified = platform::jwt::verifyHMAC(*token, kSecret, now);
  boost::system::error_code ec;
  const boost::json::value parsed = boost::json::parse(claimsJson, ec);
  const bool object = !ec && parsed.is_object();
  if (verified) require(object);
  if (object && !parsed.get_object().contains("exp") && !parsed.get_object().contains("nbf")) {
    require(verified.ok());
  }
  const auto foreign = platform::jwt::verifyHMAC(*token, "another-secret", now);
  require(!foreign.ok() && !isExpired(foreign));

  // One character changed anywhere: a different text is a different token, never accepted.
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.=+/";
  for (size_t k = 0; k < 4 && k < claimsJson.size(); ++k) {
    std::string changed = *token;
    const auto byte = static_cast<unsigned char>(claimsJson[k]);
    const size_t at = (byte * 131 + k * 977) % changed.size();
    const char replacement = kAlphabet[(byte + k) % kAlphabet.size()];
    if (changed[at] == replacement) continue;
    changed[at] = replacement;
    const auto r = platform::jwt::verifyHMAC(changed, kSecret, now);
    require(!r.ok() && !isExpired(r));
  }
  checkToken(*token, now);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view claims = fuzz::asText(data, size);
  const std::string_view token = fuzz::takeUntil(claims, '\n');
  const std::int64_t now = unixNow();
  checkToken(token, now);
  checkSigned(claims, now);
  return 0;
}
