/*
 * Assembles the reset mail from translated texts and one link, offered both as a button and as
 * text to copy. Each translation arrives as plain text and is escaped once on its way into the
 * markup, by a layout helper or by htmlEscape here.
 */
#include "app/templates/emails/emailPasswordReset/email_password_reset.hpp"

#include "app/templates/layout/base.hpp"
#include "app/utils/i18n/translations_store.hpp"

namespace emailPasswordReset {

std::string EmailPasswordResetWrapper(const i18n::TranslationsStore& texts,
                                      const view::EmailLayout<view::EmailPasswordResetData>& mail) {
  // No parameters are passed, yet the text still runs through formatText, so a literal percent
  // sign must be stored as "%%".
  const auto t = [&](std::string_view key) { return i18n::TForLang(texts, mail.LangID, key); };
  const auto& url = mail.Data.ResetURL;

  std::string body;
  body += layout::Paragraph(t("email.email_password_reset_message1"));
  body += layout::Button(url, t("email.email_reset_button"));
  body += layout::Paragraph(t("email.email_or_copy"));
  body += "<div class=\"link-container\">" + layout::htmlEscape(url) + "</div>";
  body += "<div class=\"warning\"><strong>" + layout::htmlEscape(t("email.email_warning_title")) +
          "</strong> " + layout::htmlEscape(t("email.email_password_reset_warning")) + "</div>";
  body += layout::Paragraph(t("email.email_ignore_reset"));

  std::string footer(layout::kCopyright);
  footer += ' ';
  // Frame inserts the footer as markup, so the translated part has to be escaped here.
  footer += layout::htmlEscape(t("email.email_footer"));

  // The greeting serves as the heading, so the body carries no greeting paragraph of its own.
  return layout::Base(t("email.email_password_reset_title"),
                      layout::Frame(t("email.email_greeting"), body, footer));
}

}  // namespace emailPasswordReset
