#pragma once

#include <string>

namespace view {

/// The profile that Google's user-information endpoint answers; members it leaves out read as
/// empty or false.
struct GoogleUserInfo {
  std::string ID;  ///< Google's account id, stored as the account's provider id
  std::string Email;
  bool VerifiedEmail = false;
  std::string Name;  ///< display name, used only in the administrator notice
  std::string GivenName;
  std::string FamilyName;
  std::string Picture;
};

}  // namespace view
