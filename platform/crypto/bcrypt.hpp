#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/core/error.hpp"

/// Password hashing with bcrypt through libxcrypt. Both calls keep a core busy for tens of
/// milliseconds at the default cost: request handlers run them through
/// platform::async::cpuBound (one thread per usable CPU, at a lower priority), so the
/// connection's I/O thread stays free and sign-ins never take more cores than there are.
namespace platform::crypto {

/// The longest password bcrypt reads; it ignores every byte after these.
inline constexpr std::size_t kBcryptMaxPasswordBytes = 72;

/// The cost a hash is made with unless the caller chooses another (2^10 rounds).
inline constexpr int kBcryptDefaultCost = 10;

/// Hashes `password` with a fresh 16-byte random salt into the 60-character "$2a$" form.
/// Fails for a password longer than 72 bytes (bcrypt would silently drop the rest), for one
/// holding a NUL byte (the C interface would end the password there), for a cost outside
/// 4..31 and when the random source or libxcrypt fails.
Result<std::string> bcryptHash(std::string_view password, int cost = kBcryptDefaultCost);

/// True when `password` is the one `storedHash` was made from. A stored value that is not a
/// 60-character "$2a$", "$2b$" or "$2y$" hash (the empty one included) never matches, nor does
/// a password that `bcryptHash` would refuse.
bool bcryptVerify(std::string_view password, std::string_view storedHash);

}  // namespace platform::crypto
