#pragma once

#include <string>

#include "app/utils/i18n/translations_store.hpp"
#include "app/view/email.hpp"

/// The address-verification mail.
namespace emailVerification {

/// The whole HTML document asking the recipient to confirm the address through
/// `mail.Data.VerificationURL`, in language `mail.LangID`.
std::string EmailVerificationWrapper(const i18n::TranslationsStore& texts,
                                     const view::EmailLayout<view::EmailVerificationData>& mail);

}  // namespace emailVerification
