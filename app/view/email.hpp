#pragma once

#include <cstdint>
#include <string>

/// Input records of the mail templates.
namespace view {

/// What the address-verification mail links to.
struct EmailVerificationData {
  std::string VerificationURL;
};

/// What the password-reset mail links to.
struct EmailPasswordResetData {
  std::string ResetURL;
};

/// The new account the administrator notice reports, and where the admin panel lives.
struct EmailAdminNotificationData {
  std::string UserName;
  std::string UserEmail;
  std::string BaseURL;
};

/// A mail template's input: the language of its texts and the mail's own data.
template <class T>
struct EmailLayout {
  std::uint64_t LangID = 0;
  T Data;
};

}  // namespace view
