#pragma once

#include <string>

#include "app/utils/i18n/translations_store.hpp"
#include "app/view/email.hpp"

/// The password-reset mail.
namespace emailPasswordReset {

/// The whole HTML document offering a new password through `mail.Data.ResetURL`, in language
/// `mail.LangID`.
std::string EmailPasswordResetWrapper(const i18n::TranslationsStore& texts,
                                      const view::EmailLayout<view::EmailPasswordResetData>& mail);

}  // namespace emailPasswordReset
