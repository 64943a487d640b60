#include "app/templates/emails/emailAdminNotification/email_admin_notification.hpp"

#include <gtest/gtest.h>

#include "tests/unit/app/templates/mail_test_support.hpp"

namespace emailAdminNotification {
namespace {

using AdminNotice = mailtest::MailTexts;

view::EmailLayout<view::EmailAdminNotificationData> notice(std::uint64_t langID, std::string name,
                                                           std::string email, std::string baseURL) {
  return {langID, {std::move(name), std::move(email), std::move(baseURL)}};
}

TEST_F(AdminNotice, RendersTheWholeDocumentTranslatingOnlyTheTitle) {
  const std::string got = EmailAdminNotificationWrapper(
      texts, notice(2, "Ann <b>&\"O'Neil\"", "ann+1@example.com", "https://shop.example"));
  const std::string want =
      mailtest::expectedHead("Nowy użytkownik") +
      "<div class=\"container\"><div class=\"email-wrapper\">"
      "<div class=\"email-header\"><h1>New User Registration</h1></div>"
      "<div class=\"email-body\">"
      "<p>Hello Administrator,</p>"
      "<p>A new user has completed their registration and requires repository access.</p>"
      "<div class=\"info-box\"><strong>User Details:</strong>"
      "<p><strong>Name:</strong> Ann &lt;b&gt;&amp;&#34;O&#39;Neil&#34;</p>"
      "<p><strong>Email:</strong> ann+1@example.com</p></div>"
      "<p>Please assign the appropriate repositories to this user in the admin panel.</p>"
      "<div style=\"text-align: center;\"><a href=\"https://shop.example/admin/users\" "
      "class=\"button\">Go to Admin Panel</a></div>"
      "</div>"
      "<div class=\"email-footer\"><p>&copy; 2026 Brevando. All rights reserved.</p></div>"
      "</div></div>" +
      mailtest::kExpectedTail;
  EXPECT_EQ(got, want);
}

TEST_F(AdminNotice, BaseURLWithoutSchemeMakesTheButtonInert) {
  const std::string got =
      EmailAdminNotificationWrapper(texts, notice(2, "Ann", "ann@example.com", "localhost:5173"));
  EXPECT_NE(got.find(std::string("<a href=\"") + mailtest::kInert + "\" class=\"button\">"),
            std::string::npos);
  EXPECT_EQ(got.find("localhost"), std::string::npos);
}

TEST(AdminNoticeWithoutTexts, TitleIsTheRawKey) {
  const i18n::TranslationsStore texts;  // nothing loaded
  const std::string got = EmailAdminNotificationWrapper(
      texts, notice(2, "Ann", "ann@example.com", "https://x.example"));
  EXPECT_NE(got.find("<title>email.email_admin_notification_title</title>"), std::string::npos);
  EXPECT_NE(got.find("<h1>New User Registration</h1>"), std::string::npos);
}

}  // namespace
}  // namespace emailAdminNotification
