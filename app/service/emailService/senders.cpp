/*
 * Composes the account mails and the administrator notice, then passes each to `SendEmail`, which
 * stores it in the outbox; an ok status therefore means queued, not delivered. For the account
 * mails, one language code shapes the link and is also resolved to a language id, which selects
 * the subject and the body text from the translation store. The administrator notice skips that
 * lookup and uses fixed values.
 */
#include "app/service/emailService/email_service.hpp"

#include "app/service/langsService/lang_service.hpp"
#include "app/templates/emails/emailAdminNotification/email_admin_notification.hpp"
#include "app/templates/emails/emailPasswordReset/email_password_reset.hpp"
#include "app/templates/emails/emailVerification/email_verification.hpp"
#include "app/utils/i18n/translations_store.hpp"

namespace emailService {
namespace {

constexpr std::string_view kDefaultLang = "en";
// A fixed id rather than the database's default language: the lookup that failed may have
// been the database itself.
constexpr std::uint64_t kFallbackLangID = 1;
// The administrator notice translates only its page title, and always in this language.
constexpr std::uint64_t kAdminNoticeLangID = 2;
constexpr std::string_view kAdminNoticeSubject =
    "New User Registration - Repository Assignment Required";

// Replaces only an empty code. An unknown one such as "xx" passes through, so the link keeps "xx"
// even when the id lookup fails and the texts come from the fallback language.
std::string langOrDefault(const std::string& lang) {
  return lang.empty() ? std::string(kDefaultLang) : lang;
}

// The parts go in as they are: the front end owns its routes, so a base URL with a trailing
// slash is the configuration's business, not something to repair here.
std::string frontEndLink(const std::string& baseURL, const std::string& lang, std::string_view page,
                         const std::string& token) {
  // With page "verify-email", language "en" and token "abc", the base gains
  // "/en/verify-email?token=abc". Nothing is percent-encoded, so the token must consist of
  // characters that a query value can hold.
  std::string link = baseURL;
  link += '/';
  link += lang;
  link += '/';
  link += page;
  link += "?token=";
  link += token;
  return link;
}

}  // namespace

// A failed lookup is not reported to the caller: the mail still goes out, with the texts of
// `kFallbackLangID`.
std::uint64_t getLangID(const langsService::LangService& langs, const std::string& isoCode) {
  const auto language = langs.GetLanguageByISOCode(langOrDefault(isoCode));
  if (!language) return kFallbackLangID;
  return language->ID;
}

platform::Status EmailService::SendVerificationEmail(const std::string& to,
                                                     const std::string& token,
                                                     const std::string& baseURL,
                                                     const std::string& lang) const {
  // The default is applied before the link is built, because an empty code would leave an empty
  // path segment ("//verify-email").
  const std::string code = langOrDefault(lang);
  const std::string link = frontEndLink(baseURL, code, "verify-email", token);
  const std::uint64_t langID = getLangID(*langs_, code);
  const std::string subject =
      i18n::TForLang(langs_->Texts(), langID, "email.email_verification_subject");
  return SendEmail(to, subject, verificationEmailTemplate(link, langID));
}

platform::Status EmailService::SendPasswordResetEmail(const std::string& to,
                                                      const std::string& token,
                                                      const std::string& baseURL,
                                                      const std::string& lang) const {
  const std::string code = langOrDefault(lang);
  const std::string link = frontEndLink(baseURL, code, "reset-password", token);
  const std::uint64_t langID = getLangID(*langs_, code);
  const std::string subject =
      i18n::TForLang(langs_->Texts(), langID, "email.email_password_reset_subject");
  // The rendered body contains the link with its token, so the token stays in the outbox row until
  // the mail is finished.
  return SendEmail(to, subject, passwordResetEmailTemplate(link, langID));
}

platform::Status EmailService::SendNewUserAdminNotification(const std::string& userEmail,
                                                            const std::string& userName,
                                                            const std::string& baseURL) const {
  // No administrator to tell is a valid installation, not a failure of the registration.
  if (cfg_->AdminEmail.empty()) return platform::okStatus();
  // Returns the queueing error, if any, so the caller decides whether a lost notice matters.
  return SendEmail(cfg_->AdminEmail, std::string(kAdminNoticeSubject),
                   newUserAdminNotificationTemplate(userEmail, userName, baseURL));
}

std::string EmailService::verificationEmailTemplate(const std::string& link,
                                                    std::uint64_t langID) const {
  // The texts are read now and the outbox keeps the finished message, so a later reload of
  // translations does not change a queued mail.
  return emailVerification::EmailVerificationWrapper(langs_->Texts(), {langID, {link}});
}

std::string EmailService::passwordResetEmailTemplate(const std::string& link,
                                                     std::uint64_t langID) const {
  return emailPasswordReset::EmailPasswordResetWrapper(langs_->Texts(), {langID, {link}});
}

std::string EmailService::newUserAdminNotificationTemplate(const std::string& userEmail,
                                                           const std::string& userName,
                                                           const std::string& baseURL) const {
  // The name comes before the address here, the reverse of this method's parameters; both are
  // strings, so the compiler would not notice a swap.
  return emailAdminNotification::EmailAdminNotificationWrapper(
      langs_->Texts(), {kAdminNoticeLangID, {userName, userEmail, baseURL}});
}

}  // namespace emailService
