#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>

#include "platform/core/error.hpp"
#include "platform/crypto/crypto.hpp"

/// JSON Web Tokens (RFC 7519) in the JWS compact form, signed with HMAC.
namespace platform::jwt {

/// Tokens longer than this are refused before any decoding.
inline constexpr std::size_t kMaxTokenLength = std::size_t{8} * 1024;

/// A token whose signature is good but whose `exp` has passed.
inline const Error ErrExpired = Error::make("token is expired");
/// Wrapped by every other refusal: malformed text, a foreign algorithm, a bad signature, an
/// `nbf` still in the future, an empty key.
inline const Error ErrInvalid = Error::make("token is invalid");

/// A token that passed every check.
struct Verified {
  /// The HMAC algorithm the header named and the signature was checked with.
  crypto::Algorithm algorithm = crypto::Algorithm::SHA256;
  /// The decoded payload, every member as the token carried it.
  boost::json::object claims;
};

/// Signs `payloadJson` (the claims, already serialised) with HMAC-SHA-256 under `key`:
/// base64url of {"alg":"HS256","typ":"JWT"}, '.', base64url of the payload, '.', base64url of
/// the signature, all unpadded. An empty key is refused: it would let anyone sign.
Result<std::string> signHS256(std::string_view payloadJson, std::string_view key);

/// Checks `token` against `key` at `nowSeconds` (Unix time): three canonical base64url parts;
/// a header object whose `alg` is the string HS256, HS384 or HS512; a signature made with that
/// algorithm and `key`; a payload object. A numeric `exp` must lie strictly after now, a
/// numeric `nbf` must not lie after now, no leeway; a non-numeric one is invalid, other claims
/// are not looked at. Failures are `ErrExpired` or wrap `ErrInvalid`; with an empty key every
/// token is invalid. Never throws.
Result<Verified> verifyHMAC(std::string_view token, std::string_view key, std::int64_t nowSeconds);

}  // namespace platform::jwt
