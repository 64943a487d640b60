/*
 * Checks the layout peculiar to the password reset mail: the greeting serves as the heading and is
 * not repeated in the body, and the warning has a box of its own below the link.
 */
#include "app/templates/emails/emailPasswordReset/email_password_reset.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/support/mail_fixture.hpp"

namespace emailPasswordReset {
namespace {

using ResetMail = mailtest::MailTexts;

TEST_F(ResetMail, GreetingIsTheHeadingOnlyAndTheWarningStandsApart) {
  const std::string doc = EmailPasswordResetWrapper(
      texts, {mailtest::kEnglish, {"https://shop.example/en/reset-password?token=T"}});
  EXPECT_EQ(mailtest::heading(doc), "Hello!");
  EXPECT_EQ(mailtest::occurrences(doc, "Hello!"), 1u);
  EXPECT_EQ(mailtest::paragraphs(doc),
            (std::vector<std::string>{"We got a reset request.",
                                      "Or copy this link:", "Not you? Ignore this."}));
  EXPECT_EQ(mailtest::between(doc, "<div class=\"warning\">", "</div>"),
            "<strong>Warning:</strong> Once &amp; for 1 hour.");
  // Compares positions in the document: the link box has to come before the warning.
  EXPECT_LT(doc.find("class=\"link-container\""), doc.find("class=\"warning\""));
}

}  // namespace
}  // namespace emailPasswordReset
