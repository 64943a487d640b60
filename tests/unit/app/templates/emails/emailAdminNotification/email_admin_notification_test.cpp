/*
 * Checks the mail that tells an administrator about a new account. The mail is rendered to one
 * HTML string, and helpers of the shared fixture pick the title, heading, paragraphs, button and
 * footer out of it. Name and address come from the person signing up, so their escaping gets a
 * test of its own.
 */
#include "app/templates/emails/emailAdminNotification/email_admin_notification.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/support/mail_fixture.hpp"

namespace emailAdminNotification {
namespace {

using AdminNotice = mailtest::MailTexts;

// Wraps the renderer so that each test gives only the language, the account's name and address,
// and the base address of the button's link.
std::string notice(const i18n::TranslationsStore& texts, std::uint64_t langID, std::string name,
                   std::string email, std::string baseURL) {
  return EmailAdminNotificationWrapper(
      texts, {langID, {std::move(name), std::move(email), std::move(baseURL)}});
}

TEST_F(AdminNotice, NamesTheNewAccountAndLinksToTheAdminPanel) {
  // The name holds all five characters that HTML escapes; the quotes come out as the numeric forms
  // &#34; and &#39;. The plus sign in the address has to stay as it is.
  const std::string doc = notice(texts, mailtest::kPolish, "Ann <b>&\"O'Neil\"",
                                 "ann+1@example.com", "https://shop.example");
  // Only the title is translated; the rest is English whatever the language.
  EXPECT_EQ(mailtest::title(doc), "Nowy &lt;użytkownik&gt;");
  EXPECT_EQ(mailtest::heading(doc), "New User Registration");
  EXPECT_EQ(mailtest::paragraphs(doc),
            (std::vector<std::string>{
                "Hello Administrator,",
                "A new user has completed their registration and requires repository access.",
                "<strong>Name:</strong> Ann &lt;b&gt;&amp;&#34;O&#39;Neil&#34;",
                "<strong>Email:</strong> ann+1@example.com",
                "Please assign the appropriate repositories to this user in the admin panel.",
            }));
  EXPECT_EQ(mailtest::buttonHref(doc), "https://shop.example/admin/users");
  EXPECT_EQ(mailtest::buttonText(doc), "Go to Admin Panel");
  EXPECT_EQ(mailtest::footer(doc), "&copy; 2026 Brevando. All rights reserved.");
}

TEST_F(AdminNotice, AccountDetailsAreEscaped) {
  const std::string doc = notice(texts, mailtest::kEnglish, "<script>alert(1)</script>",
                                 "\"x\"@example.com'<", "http://shop.example");
  EXPECT_EQ(doc.find("<script>"), std::string::npos);
  const auto name = mailtest::between(doc, "<strong>Name:</strong> ", "</p>");
  const auto email = mailtest::between(doc, "<strong>Email:</strong> ", "</p>");
  ASSERT_TRUE(name && email);
  // Checked in both directions: the text is harmless as HTML, and unescaping it gives back exactly
  // what went in, so nothing may be dropped or escaped twice.
  EXPECT_TRUE(mailtest::safeAsHtml(*name) && mailtest::safeAsHtml(*email));
  EXPECT_EQ(mailtest::unescape(*name), "<script>alert(1)</script>");
  EXPECT_EQ(mailtest::unescape(*email), "\"x\"@example.com'<");
}

TEST_F(AdminNotice, BaseAddressWithoutSchemeMakesTheButtonInert) {
  const std::string doc =
      notice(texts, mailtest::kPolish, "Ann", "ann@example.com", "localhost:5173");
  // Read as a URL, "localhost:5173" has localhost as its scheme, so the whole link is replaced,
  // not only the base.
  EXPECT_EQ(mailtest::buttonHref(doc), mailtest::kInert);
  EXPECT_EQ(doc.find("localhost"), std::string::npos);
}

TEST_F(AdminNotice, MissingTitleShowsItsKey) {
  const std::string doc =
      notice(texts, mailtest::kNoTexts, "Ann", "ann@example.com", "https://x.example");
  EXPECT_EQ(mailtest::title(doc), "email.email_admin_notification_title");
  // The heading is fixed English text and does not depend on the store, so it shows even where the
  // title is missing.
  EXPECT_EQ(mailtest::heading(doc), "New User Registration");
}

}  // namespace
}  // namespace emailAdminNotification
