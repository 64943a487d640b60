#include "app/templates/emails/emailVerification/email_verification.hpp"

#include <gtest/gtest.h>

#include "tests/unit/app/templates/mail_test_support.hpp"

namespace emailVerification {
namespace {

using VerificationMail = mailtest::MailTexts;

view::EmailLayout<view::EmailVerificationData> mail(std::uint64_t langID, std::string url) {
  return {langID, {std::move(url)}};
}

TEST_F(VerificationMail, RendersTheWholeDocumentWithEscapedTexts) {
  const std::string got =
      EmailVerificationWrapper(texts, mail(1, "http://localhost:5173/pl/verify-email?token=T&x=1"));
  const std::string want =
      mailtest::expectedHead("Verify your address") +
      "<div class=\"container\"><div class=\"email-wrapper\">"
      "<div class=\"email-header\"><h1>Verify your address</h1></div>"
      "<div class=\"email-body\">"
      "<p>Hello!</p>"
      "<p>Thanks for signing up.</p>"
      "<div style=\"text-align: center;\"><a "
      "href=\"http://localhost:5173/pl/verify-email?token=T&amp;x=1\" class=\"button\">"
      "Verify Email</a></div>"
      "<p>Or copy this link:</p>"
      "<div class=\"link-container\">http://localhost:5173/pl/verify-email?token=T&amp;x=1</div>"
      "<p><strong>Valid for 24 hours.</strong></p>"
      "<p>Didn&#39;t sign up? Ignore this.</p>"
      "</div>"
      "<div class=\"email-footer\"><p>&copy; 2026 Brevando. The &#34;Brevando&#34; team</p></div>"
      "</div></div>" +
      mailtest::kExpectedTail;
  EXPECT_EQ(got, want);
}

TEST_F(VerificationMail, BlockedLinkMakesTheButtonInertButTheLinkBoxKeepsIt) {
  const std::string got =
      EmailVerificationWrapper(texts, mail(1, "localhost:5173/en/verify-email?token=T"));
  EXPECT_NE(got.find(std::string("<a href=\"") + mailtest::kInert + "\" class=\"button\">"),
            std::string::npos);
  EXPECT_NE(got.find("<div class=\"link-container\">localhost:5173/en/verify-email?token=T</div>"),
            std::string::npos);
  EXPECT_EQ(got.find("href=\"localhost"), std::string::npos);
}

TEST_F(VerificationMail, LanguageWithoutTextsShowsRawKeys) {
  const std::string got = EmailVerificationWrapper(texts, mail(7, "https://x.example"));
  for (const char* piece : {
           "<title>email.email_verification_title</title>",
           "<h1>email.email_verification_title</h1>",
           "<p>email.email_greeting</p><p>email.email_verification_message1</p>",
           "class=\"button\">email.email_verify_button</a>",
           "<p>email.email_or_copy</p>",
           "<p><strong>email.email_verification_note</strong></p><p>email.email_ignore</p>",
           "<p>&copy; 2026 Brevando. email.email_footer</p>",
       })
    EXPECT_NE(got.find(piece), std::string::npos) << piece;
}

}  // namespace
}  // namespace emailVerification
