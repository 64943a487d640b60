#pragma once

#include <string>

#include "app/view/email.hpp"

/// The password-reset mail.
namespace emailPasswordReset {

/// The whole HTML document offering a new password through `mail.Data.ResetURL`, in language
/// `mail.LangID`.
std::string EmailPasswordResetWrapper(const view::EmailLayout<view::EmailPasswordResetData>& mail);

}  // namespace emailPasswordReset
