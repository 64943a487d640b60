/*
 * Fills the shared mail layout with a notice about one newly registered user, working from the
 * inside out: body and footer markup first, then Frame, then Base.
 */
#include "app/templates/emails/emailAdminNotification/email_admin_notification.hpp"

#include "app/templates/layout/base.hpp"
#include "app/utils/i18n/translations_store.hpp"

namespace emailAdminNotification {

std::string EmailAdminNotificationWrapper(
    const i18n::TranslationsStore& texts,
    const view::EmailLayout<view::EmailAdminNotificationData>& mail) {
  const auto& d = mail.Data;

  std::string body;
  body += "<p>Hello Administrator,</p>";
  body += "<p>A new user has completed their registration and requires repository access.</p>";
  body += "<div class=\"info-box\"><strong>User Details:</strong>";
  // Name and address come from the account, and Frame inserts the body unchanged, so both must be
  // escaped here.
  body += "<p><strong>Name:</strong> " + layout::htmlEscape(d.UserName) + "</p>";
  body += "<p><strong>Email:</strong> " + layout::htmlEscape(d.UserEmail) + "</p></div>";
  body += "<p>Please assign the appropriate repositories to this user in the admin panel.</p>";
  // Plain concatenation: a BaseURL ending in a slash would give "//admin/users".
  body += layout::Button(d.BaseURL + "/admin/users", "Go to Admin Panel");

  std::string footer(layout::kCopyright);
  footer += " All rights reserved.";

  // When the lookup fails, TForLang returns the key, which then becomes the title.
  return layout::Base(i18n::TForLang(texts, mail.LangID, "email.email_admin_notification_title"),
                      layout::Frame("New User Registration", body, footer));
}

}  // namespace emailAdminNotification
