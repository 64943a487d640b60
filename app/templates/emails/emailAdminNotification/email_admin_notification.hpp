#pragma once

#include <string>

#include "app/utils/i18n/translations_store.hpp"
#include "app/view/email.hpp"

/// The notice to the administrator that a new user finished registering.
namespace emailAdminNotification {

/// The whole HTML document naming the new user and linking to the admin panel below
/// `mail.Data.BaseURL`. Only the page title is translated (language `mail.LangID`); every
/// other text is fixed English, since the administrator's language is not known.
std::string EmailAdminNotificationWrapper(
    const i18n::TranslationsStore& texts,
    const view::EmailLayout<view::EmailAdminNotificationData>& mail);

}  // namespace emailAdminNotification
