/*
 * Wraps OpenSSL's hashing and the kernel's random source, and turns raw bytes into hex and base64
 * text. Binary results travel as std::string values that may hold NUL bytes, so their size counts,
 * not a terminator. Both base64 encoders share one routine, while the decoder reads only the URL
 * alphabet. No state is kept between calls, so their order is free. A failing random source yields
 * an Error, a failing HMAC throws, and undecodable text gives an empty optional.
 */
#include "platform/crypto/crypto.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

namespace platform::crypto {
namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";
constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// A character's position is its 6-bit value, so `base64UrlValue` must keep the same order.
constexpr std::string_view kBase64UrlAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

const EVP_MD* digestOf(Algorithm algorithm) {
  switch (algorithm) {
    case Algorithm::SHA256:
      return EVP_sha256();
    case Algorithm::SHA384:
      return EVP_sha384();
    case Algorithm::SHA512:
      return EVP_sha512();
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return EVP_sha256();
}

std::string encode(std::string_view data, std::string_view alphabet, bool pad) {
  std::string out;
  // The exact padded length: 4 bytes give 6 / 3 * 4 = 8 characters. Without padding up to two
  // fewer are used.
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    // The casts to unsigned char keep bytes from 0x80 up from sign-extending into the other bits.
    // "Man" packs to 0x4D616E, which splits into 19, 22, 5, 46 and so "TWFu".
    const std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << 16 |
                            static_cast<std::uint32_t>(static_cast<unsigned char>(data[i + 1]))
                                << 8 |
                            static_cast<unsigned char>(data[i + 2]);
    out.push_back(alphabet[n >> 18 & 63]);
    out.push_back(alphabet[n >> 12 & 63]);
    out.push_back(alphabet[n >> 6 & 63]);
    out.push_back(alphabet[n & 63]);
  }
  const std::size_t rest = data.size() - i;
  if (rest == 0) return out;
  // One leftover byte fills two characters and two fill three; the unused low bits stay zero,
  // which `base64UrlDecode` insists on.
  std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << 16;
  if (rest == 2) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[i + 1])) << 8;
  out.push_back(alphabet[n >> 18 & 63]);
  out.push_back(alphabet[n >> 12 & 63]);
  if (rest == 2) out.push_back(alphabet[n >> 6 & 63]);
  if (pad) out.append(rest == 1 ? "==" : "=");
  return out;
}

int base64UrlValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

}  // namespace

std::size_t digestSize(Algorithm algorithm) {
  return static_cast<std::size_t>(EVP_MD_get_size(digestOf(algorithm)));
}

Result<std::string> randomBytes(std::size_t count) {
  // Checked before the buffer is allocated, so an oversized count gives an Error.
  if (count > static_cast<std::size_t>(INT_MAX)) {
    return Error::make("crypto/rand: too many random bytes requested");
  }
  std::string out(count, '\0');
  // The kernel's generator itself, by getrandom(2): OpenSSL's own generator would be set up in
  // the process for it (some 400 KB of its tables and code resident from then on) and adds
  // nothing to what it is seeded from.
  std::size_t filled = 0;
  // getrandom may deliver fewer bytes than asked, so each round continues behind those already
  // filled. A count of zero skips the loop and returns an empty string.
  while (filled < count) {
    const ssize_t got = ::getrandom(out.data() + filled, count - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Error::make("crypto/rand: " + std::string(std::strerror(errno)));
    }
    filled += static_cast<std::size_t>(got);
  }
  return out;
}

Result<std::string> randomHex(std::size_t bytes) {
  auto raw = randomBytes(bytes);
  if (!raw) return raw.error();
  std::string hex = hexEncode(*raw);
  // Wipes the raw bytes before their memory is released; a plain memset here could be optimised
  // away.
  OPENSSL_cleanse(raw->data(), raw->size());
  return hex;
}

std::string hexEncode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // A negative char would give an index outside the table.
    const auto b = static_cast<unsigned char>(c);
    out.push_back(kHexDigits[b >> 4]);
    out.push_back(kHexDigits[b & 15]);
  }
  return out;
}

std::string sha256(std::string_view data) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest.data());
  return {reinterpret_cast<const char*>(digest.data()), digest.size()};
}

std::string sha256Hex(std::string_view data) {
  return hexEncode(sha256(data));
}

std::string hmac(Algorithm algorithm, std::string_view key, std::string_view data) {
  // OpenSSL treats a null key pointer as "no key given" rather than as the empty key.
  static const unsigned char kNoBytes = 0;
  const void* keyBytes = key.empty() ? &kNoBytes : static_cast<const void*>(key.data());
  const auto* dataBytes =
      data.empty() ? &kNoBytes : reinterpret_cast<const unsigned char*>(data.data());
  // Sized for the largest digest; `length` then tells how many bytes belong to the MAC.
  std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
  unsigned int length = 0;
  if (HMAC(digestOf(algorithm), keyBytes, static_cast<int>(key.size()), dataBytes, data.size(),
           mac.data(), &length) == nullptr) {
    throw std::bad_alloc();
  }
  return {reinterpret_cast<const char*>(mac.data()), length};
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // An empty view may hold a null pointer, so it never reaches the comparison.
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string base64UrlEncode(std::string_view data) {
  return encode(data, kBase64UrlAlphabet, false);
}

std::optional<std::string> base64UrlDecode(std::string_view text) {
  // A single character beyond full groups of four carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (const char c : text) {
    const int v = base64UrlValue(c);
    if (v < 0) return std::nullopt;
    // At most 12 bits are pending here, so the mask drops only bits already written out. "TWE"
    // yields 'M' after its second character and 'a' after its third, leaving two zero bits; "TWF"
    // would leave 01 and be refused.
    acc = (acc << 6 | static_cast<std::uint32_t>(v)) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>(acc >> bits & 0xFF));
    }
  }
  // The 2 or 4 bits left over must be zero, else a second text would decode to the same bytes.
  if ((acc & ((1U << bits) - 1)) != 0) return std::nullopt;
  return out;
}

std::string base64Encode(std::string_view data) {
  return encode(data, kBase64Alphabet, true);
}

}  // namespace platform::crypto
