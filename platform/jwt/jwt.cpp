/*
 * Makes and checks HMAC-signed tokens. `signHS256` joins the encoded header and payload and signs
 * that text, while `verifyHMAC` runs `verify` and turns exceptions into ordinary refusals.
 * `verify` works in a fixed order: size and shape, decoding, algorithm, signature, and only then
 * the claims. The payload is therefore not parsed as JSON until its signature has matched. Nothing
 * is kept between calls.
 */
#include "platform/jwt/jwt.hpp"

#include <exception>
#include <optional>
#include <utility>

#include <boost/json/value.hpp>

#include "platform/json/parse.hpp"

namespace platform::jwt {
namespace {

constexpr std::string_view kHS256Header = R"({"alg":"HS256","typ":"JWT"})";

Error invalid(std::string_view why) {
  return Error::wrap(std::string("%w: ").append(why), ErrInvalid);
}

// The list of accepted names, compared with exact case: "none", "RS256" and "hs256" all yield
// nothing, which `verify` refuses.
std::optional<crypto::Algorithm> hmacAlgorithm(std::string_view name) {
  if (name == "HS256") return crypto::Algorithm::SHA256;
  if (name == "HS384") return crypto::Algorithm::SHA384;
  if (name == "HS512") return crypto::Algorithm::SHA512;
  return std::nullopt;
}

// Syntax errors and valid JSON of another kind, such as an array, both yield nothing; the caller
// names the part that failed.
std::optional<boost::json::object> parseObject(std::string_view text) {
  auto v = json::parse(text);
  if (!v || !v->is_object()) return std::nullopt;
  return std::move(v->as_object());
}

// -1, 0 or 1 as `now` lies before, at or after the NumericDate `date`; nothing when `date` is
// not a number. Integers compare exactly; fractions (RFC 7519 allows them) as doubles.
std::optional<int> compareTime(std::int64_t now, const boost::json::value& date) {
  // The parser stores an integer as int64 when it fits, as uint64 only when it is larger, and as a
  // double when it has a fraction or exponent.
  if (date.is_int64()) {
    const std::int64_t d = date.get_int64();
    return now < d ? -1 : (now == d ? 0 : 1);
  }
  if (date.is_uint64()) return -1;  // beyond every int64 `now`
  if (date.is_double()) {
    // With `now` at 1700000000, a date of 1700000000.5 gives -1, so such an `exp` has not passed
    // yet.
    const auto n = static_cast<double>(now);
    const double d = date.get_double();
    return n < d ? -1 : (n == d ? 0 : 1);
  }
  return std::nullopt;
}

Result<Verified> verify(std::string_view token, std::string_view key, std::int64_t now) {
  if (key.empty()) return invalid("no signing key");
  if (token.size() > kMaxTokenLength) return invalid("too long");

  // Exactly two dots are required. For "a.b.c" they are at 1 and 3, so the signed text is "a.b",
  // the payload starts at 2 and the signature at 4.
  const auto firstDot = token.find('.');
  if (firstDot == std::string_view::npos) return invalid("not three parts");
  const auto secondDot = token.find('.', firstDot + 1);
  if (secondDot == std::string_view::npos ||
      token.find('.', secondDot + 1) != std::string_view::npos) {
    return invalid("not three parts");
  }
  // The signature covers the encoded text exactly as received; decoding and encoding it again
  // could change the bytes.
  const std::string_view signingInput = token.substr(0, secondDot);

  const auto headerText = crypto::base64UrlDecode(token.substr(0, firstDot));
  const auto payloadText = crypto::base64UrlDecode(signingInput.substr(firstDot + 1));
  const auto signature = crypto::base64UrlDecode(token.substr(secondDot + 1));
  if (!headerText || !payloadText || !signature) return invalid("not base64url");

  const auto header = parseObject(*headerText);
  if (!header) return invalid("header is not a JSON object");
  const auto* alg = header->if_contains("alg");
  if (alg == nullptr || !alg->is_string()) return invalid("no algorithm");
  const auto algorithm = hmacAlgorithm(alg->get_string());
  if (!algorithm) return invalid("algorithm not allowed");

  // Both sides are raw digest bytes here, since the token's signature has already been decoded.
  const std::string expected = crypto::hmac(*algorithm, key, signingInput);
  // The time taken must not reveal how many leading bytes of a guess were right, which an ordinary
  // comparison could do.
  if (!crypto::constantTimeEquals(expected, *signature)) return invalid("signature mismatch");

  auto claims = parseObject(*payloadText);
  if (!claims) return invalid("payload is not a JSON object");

  // Stays empty when the claim is absent, so a token without `exp` does not expire. Both claims
  // have their type checked before either is judged: a non-numeric `nbf` makes even an expired
  // token invalid.
  std::optional<int> vsExp;
  if (const auto* exp = claims->if_contains("exp")) {
    vsExp = compareTime(now, *exp);
    if (!vsExp) return invalid("exp is not a number");
  }
  std::optional<int> vsNbf;
  if (const auto* nbf = claims->if_contains("nbf")) {
    vsNbf = compareTime(now, *nbf);
    if (!vsNbf) return invalid("nbf is not a number");
  }
  // A good signature with a passed `exp` is reported as expired even when `nbf` is also off,
  // so that a client learns that a new token, not a different one, is what it needs.
  if (vsExp && *vsExp >= 0) return ErrExpired;
  // The two limits treat equality differently: at `now` 100, an `nbf` of 100 is accepted, while an
  // `exp` of 100 has already expired.
  if (vsNbf && *vsNbf < 0) return invalid("not valid yet");

  return Verified{*algorithm, std::move(*claims)};
}

}  // namespace

// The payload is signed as given, without parsing. Text that is not a JSON object still gets a
// token, but `verifyHMAC` will refuse it.
Result<std::string> signHS256(std::string_view payloadJson, std::string_view key) {
  if (key.empty()) return Error::make("jwt: refusing to sign with an empty key");
  std::string token = crypto::base64UrlEncode(kHS256Header);
  token.push_back('.');
  token.append(crypto::base64UrlEncode(payloadJson));
  // At this point `token` is exactly header, dot and payload, the text `verify` signs again.
  // Adding the second dot earlier would make every signature mismatch.
  const std::string signature = crypto::hmac(crypto::Algorithm::SHA256, key, token);
  token.push_back('.');
  token.append(crypto::base64UrlEncode(signature));
  return token;
}

Result<Verified> verifyHMAC(std::string_view token, std::string_view key, std::int64_t nowSeconds) {
  try {
    return verify(token, key, nowSeconds);
  } catch (const std::exception& e) {
    // Covers exceptions thrown on the way, such as a failed allocation, so callers have only the
    // result to check.
    return invalid(e.what());
  }
}

}  // namespace platform::jwt
