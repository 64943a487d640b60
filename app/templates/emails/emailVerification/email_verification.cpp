/*
 * Builds the mail that carries a verification link, as a button and as text to copy. Body and
 * footer are put together as markup with their texts already escaped, then nested in Frame and
 * finally in Base.
 */
#include "app/templates/emails/emailVerification/email_verification.hpp"

#include "app/templates/layout/base.hpp"
#include "app/utils/i18n/translations_store.hpp"

namespace emailVerification {

std::string EmailVerificationWrapper(const i18n::TranslationsStore& texts,
                                     const view::EmailLayout<view::EmailVerificationData>& mail) {
  const auto t = [&](std::string_view key) { return i18n::TForLang(texts, mail.LangID, key); };
  // Kept raw: Button and htmlEscape each escape it, and escaping it beforehand would turn "&" into
  // "&amp;amp;".
  const auto& url = mail.Data.VerificationURL;
  // Serves as page title and as visible heading; Base and Frame each escape it, so it stays raw
  // too.
  const std::string title = t("email.email_verification_title");

  std::string body;
  body += layout::Paragraph(t("email.email_greeting"));
  body += layout::Paragraph(t("email.email_verification_message1"));
  body += layout::Button(url, t("email.email_verify_button"));
  body += layout::Paragraph(t("email.email_or_copy"));
  // The copyable text stays the full link even when the button had to be made inert.
  body += "<div class=\"link-container\">" + layout::htmlEscape(url) + "</div>";
  body += "<p><strong>" + layout::htmlEscape(t("email.email_verification_note")) + "</strong></p>";
  body += layout::Paragraph(t("email.email_ignore"));

  std::string footer(layout::kCopyright);
  footer += ' ';
  footer += layout::htmlEscape(t("email.email_footer"));

  return layout::Base(title, layout::Frame(title, body, footer));
}

}  // namespace emailVerification
