#include "app/templates/emails/emailPasswordReset/email_password_reset.hpp"

#include <gtest/gtest.h>

#include "tests/unit/app/templates/mail_test_support.hpp"

namespace emailPasswordReset {
namespace {

using ResetMail = mailtest::MailTexts;

view::EmailLayout<view::EmailPasswordResetData> mail(std::uint64_t langID, std::string url) {
  return {langID, {std::move(url)}};
}

TEST_F(ResetMail, RendersTheWholeDocumentWithTheGreetingAsHeading) {
  const std::string got = EmailPasswordResetWrapper(
      texts, mail(1, "https://shop.example/en/reset-password?token=a\"b"));
  // The greeting appears once, as the heading; there is no greeting paragraph.
  const std::string want =
      mailtest::expectedHead("Password &lt;reset&gt;") +
      "<div class=\"container\"><div class=\"email-wrapper\">"
      "<div class=\"email-header\"><h1>Hello!</h1></div>"
      "<div class=\"email-body\">"
      "<p>We got a reset request.</p>"
      "<div style=\"text-align: center;\"><a "
      "href=\"https://shop.example/en/reset-password?token=a&#34;b\" class=\"button\">"
      "Reset Password</a></div>"
      "<p>Or copy this link:</p>"
      "<div class=\"link-container\">https://shop.example/en/reset-password?token=a&#34;b</div>"
      "<div class=\"warning\"><strong>Warning:</strong> Once &amp; for 1 hour.</div>"
      "<p>Not you? Ignore this.</p>"
      "</div>"
      "<div class=\"email-footer\"><p>&copy; 2026 Brevando. The &#34;Brevando&#34; team</p></div>"
      "</div></div>" +
      mailtest::kExpectedTail;
  EXPECT_EQ(got, want);
}

TEST_F(ResetMail, BlockedLinkMakesTheButtonInertButTheLinkBoxKeepsIt) {
  const std::string got = EmailPasswordResetWrapper(texts, mail(1, "JavaScript:alert('x')"));
  EXPECT_NE(got.find(std::string("<a href=\"") + mailtest::kInert + "\" class=\"button\">"),
            std::string::npos);
  EXPECT_NE(got.find("<div class=\"link-container\">JavaScript:alert(&#39;x&#39;)</div>"),
            std::string::npos);
}

TEST_F(ResetMail, TextsComeFromTheGivenLanguage) {
  // Language 2 holds only some texts: those show, the rest fall back to their keys.
  const std::string got = EmailPasswordResetWrapper(texts, mail(2, "https://x.example"));
  EXPECT_NE(got.find("<title>email.email_password_reset_title</title>"), std::string::npos);
  EXPECT_NE(got.find("<h1>Witaj!</h1>"), std::string::npos);
  EXPECT_NE(got.find("class=\"button\">Zresetuj</a>"), std::string::npos);
  EXPECT_NE(got.find("<p>email.email_password_reset_message1</p>"), std::string::npos);
}

TEST(ResetMailWithoutTexts, ShowsRawKeys) {
  const i18n::TranslationsStore texts;  // nothing loaded
  const std::string got = EmailPasswordResetWrapper(texts, mail(1, "https://x.example"));
  for (const char* piece : {
           "<title>email.email_password_reset_title</title>",
           "<h1>email.email_greeting</h1>",
           "<p>email.email_password_reset_message1</p>",
           "class=\"button\">email.email_reset_button</a>",
           "<p>email.email_or_copy</p>",
           "<div class=\"warning\"><strong>email.email_warning_title</strong> "
           "email.email_password_reset_warning</div><p>email.email_ignore_reset</p>",
           "<p>&copy; 2026 Brevando. email.email_footer</p>",
       })
    EXPECT_NE(got.find(piece), std::string::npos) << piece;
}

}  // namespace
}  // namespace emailPasswordReset
