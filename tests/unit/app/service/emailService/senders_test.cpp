/*
 * Exercises the mail service without a database or a mail server. The language service gets a null
 * handle, so language codes resolve to the fallback id, while the template tests pass language ids
 * directly and read their texts from the fixture's store. The send tests switch mail off and use
 * the transport's refusal as proof that a mail was built and handed over.
 */
#include <gtest/gtest.h>

#include "app/service/emailService/email_service.hpp"
#include "app/templates/emails/emailPasswordReset/email_password_reset.hpp"
#include "app/templates/emails/emailVerification/email_verification.hpp"
#include "tests/unit/support/mail_fixture.hpp"

namespace emailService {
namespace {

bool contains(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}

// Without a database every lookup fails.
TEST(GetLangID, FallsBackToIdOneWhenTheLookupFails) {
  i18n::TranslationsStore texts;
  const langsService::LangService langs(nullptr, texts);
  for (const char* iso : {"", "en", "pl", "xx"})
    EXPECT_EQ(getLangID(langs, iso), 1u) << iso;
}

// Member order matters: langs is built from the base class's texts, and svc from cfg and langs, so
// each must be declared after what it uses.
class MailTemplates : public mailtest::MailTexts {
 protected:
  config::EmailConfig cfg;
  langsService::LangService langs{nullptr, texts};
  EmailService svc{cfg, nullptr, langs};
};

TEST_F(MailTemplates, LinkMailsRenderTheirWrapperInTheGivenLanguage) {
  const std::string link = "http://localhost:5173/pl/verify-email?token=T";
  // The expected value comes from the wrapper itself, so this checks that link and language id are
  // passed on unchanged, not the markup.
  EXPECT_EQ(svc.verificationEmailTemplate(link, 2),
            emailVerification::EmailVerificationWrapper(texts, {2, {link}}));
  EXPECT_EQ(svc.passwordResetEmailTemplate(link, 1),
            emailPasswordReset::EmailPasswordResetWrapper(texts, {1, {link}}));
  EXPECT_TRUE(contains(svc.passwordResetEmailTemplate(link, 2), "<h1>Witaj!</h1>"));
}

TEST_F(MailTemplates, AdminNoticeHasTheTitleOfLanguageTwoAndTheUserInTheRightPlaces) {
  const std::string got =
      svc.newUserAdminNotificationTemplate("ann@example.com", "Ann & Bob", "https://shop.example");
  // The translated title holds angle brackets and the user's name an ampersand; both must arrive
  // escaped, since they are inserted into HTML.
  EXPECT_TRUE(contains(got, "<title>Nowy &lt;użytkownik&gt;</title>"));
  EXPECT_TRUE(contains(got, "<p><strong>Name:</strong> Ann &amp; Bob</p>"));
  EXPECT_TRUE(contains(got, "<p><strong>Email:</strong> ann@example.com</p>"));
  EXPECT_TRUE(contains(got, "href=\"https://shop.example/admin/users\""));
}

// With mail switched off nothing reaches the network; the result shows whether the sender got
// as far as handing its mail over.
TEST(SendersWithMailDisabled, ReturnTheTransportsRefusal) {
  config::EmailConfig cfg;
  cfg.Enabled = false;
  cfg.AdminEmail = "admin@example.com";
  i18n::TranslationsStore texts;
  const langsService::LangService langs(nullptr, texts);
  const EmailService svc(cfg, nullptr, langs);

  const auto verification =
      svc.SendVerificationEmail("ann@example.com", "T", "http://localhost:5173", "pl");
  ASSERT_FALSE(verification.ok());
  EXPECT_TRUE(verification.error().is(ErrEmailDisabled));

  // An empty language code must not stop the mail: it still gets as far as the transport.
  const auto reset =
      svc.SendPasswordResetEmail("ann@example.com", "T", "http://localhost:5173", "");
  ASSERT_FALSE(reset.ok());
  EXPECT_TRUE(reset.error().is(ErrEmailDisabled));

  const auto notice = svc.SendNewUserAdminNotification("ann@example.com", "Ann", "http://x");
  ASSERT_FALSE(notice.ok());
  EXPECT_TRUE(notice.error().is(ErrEmailDisabled));
}

TEST(SendersWithMailDisabled, NoAdminAddressMeansNoNoticeAndNoError) {
  config::EmailConfig cfg;
  cfg.Enabled = false;
  i18n::TranslationsStore texts;
  const langsService::LangService langs(nullptr, texts);
  const EmailService svc(cfg, nullptr, langs);
  // Success is only possible if the sender returns before the transport, which would answer
  // ErrEmailDisabled here.
  EXPECT_TRUE(svc.SendNewUserAdminNotification("ann@example.com", "Ann", "http://x").ok());
}

}  // namespace
}  // namespace emailService
