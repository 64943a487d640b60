#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/error.hpp"

/// Cryptographic building blocks over OpenSSL: the OS random source, digests, HMAC, a
/// timing-safe comparison and the base64 codings that tokens and mail need.
namespace platform::crypto {

/// The hash functions HMAC can be keyed with.
enum class Algorithm { SHA256, SHA384, SHA512 };

/// The length in bytes of a digest made with `algorithm`.
std::size_t digestSize(Algorithm algorithm);

/// `count` bytes from the operating system's cryptographic random source.
Result<std::string> randomBytes(std::size_t count);

/// `bytes` random bytes written as 2 * `bytes` lower-case hexadecimal characters.
Result<std::string> randomHex(std::size_t bytes);

/// Lower-case hexadecimal form of arbitrary bytes.
std::string hexEncode(std::string_view bytes);

/// SHA-256 of `data` as its 32 raw bytes.
std::string sha256(std::string_view data);

/// SHA-256 of `data` as 64 lower-case hexadecimal characters.
std::string sha256Hex(std::string_view data);

/// The raw HMAC of `data` keyed with `key` (any length, empty included). Throws
/// std::bad_alloc when OpenSSL cannot allocate, its only way to fail.
std::string hmac(Algorithm algorithm, std::string_view key, std::string_view data);

/// Equality whose running time depends only on the lengths, never on where the contents
/// differ; for secrets and signatures. A length difference is not hidden.
bool constantTimeEquals(std::string_view a, std::string_view b);

/// The unpadded base64url form (RFC 4648 section 5) of `data`.
std::string base64UrlEncode(std::string_view data);

/// Decodes unpadded base64url and accepts only the canonical form, the one `base64UrlEncode`
/// writes: no padding, no '+' or '/', no whitespace, no impossible length and no non-zero
/// bits after the last byte. Anything else yields nothing, so one value has one text.
std::optional<std::string> base64UrlDecode(std::string_view text);

/// The standard, padded base64 form (RFC 4648 section 4) of `data`.
std::string base64Encode(std::string_view data);

}  // namespace platform::crypto
