// Checks of what a sign-up brings, made before anything is stored.

#include <algorithm>

#include "app/service/authService/auth_service.hpp"
#include "app/utils/responseErrors/response_errors.hpp"
#include "platform/core/text.hpp"

namespace authService {
namespace {

using namespace responseErrors;

/// The columns' sizes: names hold 100 characters, the language code 10.
constexpr size_t kMaxNameCharacters = 100;
// Both limits count bytes, unlike the name limit, which counts characters.
constexpr size_t kMaxEmailBytes = 254;
constexpr size_t kMaxLocalPartBytes = 64;

// Takes an unsigned char so that bytes from 0x80 up, as in UTF-8 letters, pass; as negative chars
// they would fall under the first test. That test also keeps out blanks and line breaks.
bool forbiddenInAddress(unsigned char c) {
  return c <= 0x20 || c == 0x7F || c == '"' || c == '<' || c == '>' || c == '(' || c == ')' ||
         c == ',' || c == ';' || c == ':' || c == '\\' || c == '[' || c == ']';
}

}  // namespace

bool isEmailAddress(std::string_view email) {
  if (email.empty() || email.size() > kMaxEmailBytes) return false;
  const size_t at = email.find('@');
  // `at` is also the length of the part before the sign, so it can be compared with the limit
  // directly.
  if (at == std::string_view::npos || at == 0 || at > kMaxLocalPartBytes ||
      email.find('@', at + 1) != std::string_view::npos) {
    return false;
  }
  if (std::any_of(email.begin(), email.end(),
                  [](char c) { return forbiddenInAddress(static_cast<unsigned char>(c)); })) {
    return false;
  }
  const std::string_view domain = email.substr(at + 1);
  const size_t dot = domain.find('.');
  // The order matters: an empty domain has no dot, so the expression ends before domain.back() is
  // reached.
  return dot != std::string_view::npos && dot != 0 && domain.back() != '.' &&
         domain.find("..") == std::string_view::npos && email.substr(0, at).back() != '.' &&
         email.front() != '.';
}

// Empty names pass. Faults found before the password check all give ErrInvalidBody.
platform::Status validateRegistration(const view::RegisterRequest& req,
                                      const std::vector<std::string>& installed) {
  if (platform::utf8Characters(req.FirstName) > kMaxNameCharacters ||
      platform::utf8Characters(req.LastName) > kMaxNameCharacters) {
    return ErrInvalidBody;
  }
  if (!isEmailAddress(req.Email)) return ErrInvalidBody;
  // The default is checked too, so "en" must itself be installed.
  const std::string lang = req.Lang.empty() ? std::string("en") : req.Lang;
  if (std::find(installed.begin(), installed.end(), lang) == installed.end()) {
    return ErrInvalidBody;
  }
  return validatePassword(req.Password);
}

}  // namespace authService
