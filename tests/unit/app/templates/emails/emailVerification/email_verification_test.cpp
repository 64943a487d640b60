/*
 * Checks the layout peculiar to the address verification mail: the title is repeated as the
 * heading, the greeting opens the body, and the button and the link box follow the explanation in
 * that order.
 */
#include "app/templates/emails/emailVerification/email_verification.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/support/mail_fixture.hpp"

namespace emailVerification {
namespace {

using VerificationMail = mailtest::MailTexts;

TEST_F(VerificationMail, TitleIsTheHeadingAndTheBodyGreetsThenExplainsTheLink) {
  const std::string doc = EmailVerificationWrapper(
      texts, {mailtest::kEnglish, {"https://shop.example/en/verify-email?token=T"}});
  // Unlike the reset mail, which has the greeting here.
  EXPECT_EQ(mailtest::heading(doc), mailtest::title(doc));
  EXPECT_EQ(mailtest::paragraphs(doc),
            (std::vector<std::string>{"Hello!", "Thanks for signing up.",
                                      "Or copy this link:", "<strong>Valid for 24 hours.</strong>",
                                      "Didn&#39;t sign up? Ignore this."}));
  // The button comes before the link box, both after the explanation.
  EXPECT_LT(doc.find("Thanks for signing up."), doc.find("class=\"button\""));
  EXPECT_LT(doc.find("class=\"button\""), doc.find("class=\"link-container\""));
}

}  // namespace
}  // namespace emailVerification
