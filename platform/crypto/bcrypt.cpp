/*
 * Makes and checks 60-character bcrypt strings through libxcrypt. Hashing draws a random salt, has
 * libxcrypt write cost and salt into a setting string, then runs crypt_rn over the password and
 * that setting. Verifying passes the stored hash itself as the setting, because it begins with the
 * same prefix, cost and salt, and compares the recomputed text with it. Both paths keep the
 * password copy and the scratch area in objects whose destructors overwrite them, so early returns
 * clear them too.
 */
#include "platform/crypto/bcrypt.hpp"

#include <crypt.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/crypto/crypto.hpp"

namespace platform::crypto {
namespace {

constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashLength = 60;
constexpr int kMinCost = 4;
constexpr int kMaxCost = 31;

// Overwrites secrets left in memory we are about to free.
void wipe(void* p, std::size_t n) {
  // A plain memset on memory about to be freed may be optimised away; explicit_bzero may not.
  explicit_bzero(p, n);
}

// Owns the password as a C string for libxcrypt and clears it afterwards.
class SecretCString final {
 public:
  // Copies because a string_view need not end in a NUL, which crypt_rn relies on.
  explicit SecretCString(std::string_view text) : text_(text) {}
  SecretCString(const SecretCString&) = delete;
  SecretCString& operator=(const SecretCString&) = delete;
  ~SecretCString() { wipe(text_.data(), text_.size()); }
  [[nodiscard]] const char* c_str() const { return text_.c_str(); }

 private:
  std::string text_;
};

// The scratch area of crypt_rn: about 32 KiB, too big for a coroutine stack, and holding key
// material until cleared.
struct CryptScratch final {
  // make_unique value-initialises the struct, so crypt_rn starts from a zeroed area.
  std::unique_ptr<crypt_data> data = std::make_unique<crypt_data>();
  CryptScratch() = default;
  CryptScratch(const CryptScratch&) = delete;
  CryptScratch& operator=(const CryptScratch&) = delete;
  ~CryptScratch() { wipe(data.get(), sizeof(crypt_data)); }
};

bool acceptablePassword(std::string_view password) {
  return password.size() <= kBcryptMaxPasswordBytes &&
         password.find('\0') == std::string_view::npos;
}

bool isBcryptAlphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '/';
}

// "$2a$" / "$2b$" / "$2y$", a two-digit cost in range, '$', then 22 salt and 31 hash characters.
bool looksLikeBcrypt(std::string_view h) {
  // Must come first: the fixed indexes below rely on this length.
  if (h.size() != kHashLength) return false;
  if (h[0] != '$' || h[1] != '2' || h[3] != '$' || h[6] != '$') return false;
  if (h[2] != 'a' && h[2] != 'b' && h[2] != 'y') return false;
  if (h[4] < '0' || h[4] > '9' || h[5] < '0' || h[5] > '9') return false;
  const int cost = (h[4] - '0') * 10 + (h[5] - '0');
  if (cost < kMinCost || cost > kMaxCost) return false;
  // Index 7 is the first character after "$2a$10$", which leaves 53 to check.
  for (std::size_t i = 7; i < h.size(); ++i) {
    if (!isBcryptAlphabet(h[i])) return false;
  }
  return true;
}

Error errnoError(std::string_view what) {
  // Saved at once, since the string work below may change errno.
  const int err = errno;
  std::string text = "bcrypt: ";
  text.append(what);
  if (err != 0) text.append(": ").append(std::strerror(err));
  return Error::make(std::move(text));
}

}  // namespace

Result<std::string> bcryptHash(std::string_view password, int cost) {
  if (password.size() > kBcryptMaxPasswordBytes) {
    return Error::make("bcrypt: password length exceeds 72 bytes");
  }
  if (password.find('\0') != std::string_view::npos) {
    return Error::make("bcrypt: password contains a NUL byte, which cannot be hashed");
  }
  if (cost < kMinCost || cost > kMaxCost) {
    return Error::make("bcrypt: cost " + std::to_string(cost) + " is outside 4..31");
  }
  auto salt = randomBytes(kSaltBytes);
  if (!salt) return salt.error();

  std::array<char, CRYPT_GENSALT_OUTPUT_SIZE> setting{};
  // Cleared so that errnoError can't report a value left by an earlier call.
  errno = 0;
  const char* made = crypt_gensalt_rn("$2a$", static_cast<unsigned long>(cost), salt->data(),
                                      static_cast<int>(salt->size()), setting.data(),
                                      static_cast<int>(setting.size()));
  // Done before the result check so that the failure path clears the salt as well.
  wipe(salt->data(), salt->size());
  if (made == nullptr) return errnoError("making a salt failed");

  const SecretCString phrase(password);
  CryptScratch scratch;
  errno = 0;
  const char* hashed =
      crypt_rn(phrase.c_str(), setting.data(), scratch.data.get(), sizeof(crypt_data));
  if (hashed == nullptr) return errnoError("hashing failed");
  std::string result(hashed);
  // bcryptVerify applies the same shape test, so a value failing here could never be matched
  // later.
  if (!looksLikeBcrypt(result)) return Error::make("bcrypt: hashing produced an unexpected value");
  return result;
}

bool bcryptVerify(std::string_view password, std::string_view storedHash) {
  // Without the length limit, a longer password would match on its first 72 bytes alone.
  if (!acceptablePassword(password) || !looksLikeBcrypt(storedHash)) return false;
  const SecretCString phrase(password);
  const std::string setting(storedHash);
  CryptScratch scratch;
  const char* hashed =
      crypt_rn(phrase.c_str(), setting.c_str(), scratch.data.get(), sizeof(crypt_data));
  if (hashed == nullptr) return false;
  return constantTimeEquals(hashed, storedHash);
}

}  // namespace platform::crypto
