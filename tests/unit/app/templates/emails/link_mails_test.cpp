// What the two mails that carry a link (address verification and password reset) have in
// common: the link in the button and in the box to copy, escaping, and the language of the texts.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/service/emailService/email_service.hpp"
#include "app/service/langsService/lang_service.hpp"
#include "app/templates/emails/emailPasswordReset/email_password_reset.hpp"
#include "app/templates/emails/emailVerification/email_verification.hpp"
#include "tests/unit/support/mail_fixture.hpp"

namespace {

using mailtest::kEnglish;
using mailtest::kNoTexts;
using mailtest::kPolish;

// One row for each mail, so that every test below runs on both. The keys name the texts that
// title, heading and button are taken from; where a text is missing, the key itself is what the
// mail shows.
struct LinkMail {
  const char* name;
  std::string (*render)(const i18n::TranslationsStore& texts, std::uint64_t langID,
                        const std::string& url);
  const char* titleKey;
  const char* headingKey;
  const char* buttonKey;
};

// Gives the verification mail the signature that LinkMail::render needs, as reset does for the
// other mail. Its address also serves to tell the two mails apart.
std::string verification(const i18n::TranslationsStore& texts, std::uint64_t langID,
                         const std::string& url) {
  return emailVerification::EmailVerificationWrapper(texts, {langID, {url}});
}

std::string reset(const i18n::TranslationsStore& texts, std::uint64_t langID,
                  const std::string& url) {
  return emailPasswordReset::EmailPasswordResetWrapper(texts, {langID, {url}});
}

// Tests refer to the rows by position: 0 is verification and 1 is the reset. Verification uses one
// key for title and heading, while the reset takes its heading from the greeting.
const LinkMail kLinkMails[] = {
    {"verification", verification, "email.email_verification_title",
     "email.email_verification_title", "email.email_verify_button"},
    {"password reset", reset, "email.email_password_reset_title", "email.email_greeting",
     "email.email_reset_button"},
};

using LinkMails = mailtest::MailTexts;

TEST_F(LinkMails, ButtonAndLinkBoxCarryTheLinkWithItsTokenEscaped) {
  const char* const urls[] = {
      "http://localhost:5173/pl/verify-email?token=0123456789abcdef",
      "https://shop.example/en/reset-password?token=T&x=1",
      // Characters that would end the attribute or open a tag if written as they are.
      "https://shop.example/en/verify-email?token=a\"b<c>'d",
  };
  for (const auto& mail : kLinkMails) {
    for (const std::string url : urls) {
      SCOPED_TRACE(std::string(mail.name) + ": " + url);
      const std::string doc = mail.render(texts, kEnglish, url);
      const auto href = mailtest::buttonHref(doc);
      const auto box = mailtest::linkBox(doc);
      // Both are optional; without this check a mail lacking its button or box would be read
      // through an empty value.
      ASSERT_TRUE(href && box);
      EXPECT_TRUE(mailtest::safeAsHtml(*href)) << *href;
      EXPECT_TRUE(mailtest::safeAsHtml(*box)) << *box;
      // Unescaping has to give back the full link, token included, so a character lost or escaped
      // twice fails here.
      EXPECT_EQ(mailtest::unescape(*href), url);
      EXPECT_EQ(mailtest::unescape(*box), url);
    }
  }
  // The address exactly as the attribute holds it.
  EXPECT_EQ(mailtest::buttonHref(verification(texts, kEnglish,
                                              "http://localhost:5173/pl/"
                                              "verify-email?token=T&x=1")),
            "http://localhost:5173/pl/verify-email?token=T&amp;x=1");
}

// Only the button is made inert, as it is what a click would follow. The box shows the address as
// escaped text, so the reader still sees what was sent. The mixed-case entry demands that the
// scheme is compared without regard to case.
TEST_F(LinkMails, LinkThatCouldRunMakesTheButtonInertButTheBoxStillShowsIt) {
  const char* const urls[] = {
      "javascript:alert('x')",
      "JavaScript:alert(1)",
      "data:text/html,<b>x</b>",
      "vbscript:msgbox",
      // A base address without its scheme: host and port read as one.
      "localhost:5173/en/verify-email?token=T",
  };
  for (const auto& mail : kLinkMails) {
    for (const std::string url : urls) {
      SCOPED_TRACE(std::string(mail.name) + ": " + url);
      const std::string doc = mail.render(texts, kEnglish, url);
      EXPECT_EQ(mailtest::buttonHref(doc), mailtest::kInert);
      // The button's is the only href in the mail, so the box holds plain text and no second link
      // to the refused address.
      EXPECT_EQ(mailtest::occurrences(doc, "href="), 1u);
      const auto box = mailtest::linkBox(doc);
      ASSERT_TRUE(box);
      EXPECT_TRUE(mailtest::safeAsHtml(*box)) << *box;
      EXPECT_EQ(mailtest::unescape(*box), url);
    }
  }
}

TEST_F(LinkMails, TitleHeadingAndButtonInTheMailsLanguage) {
  struct Case {
    // A reference is enough, since the rows of kLinkMails live as long as the program.
    const LinkMail& mail;
    std::uint64_t langID;
    std::string title;
    std::string heading;
    std::string button;
  };
  const Case cases[] = {
      {kLinkMails[0], kEnglish, "Verify <your> address", "Verify <your> address", "Verify & go"},
      {kLinkMails[0], kPolish, "Potwierdź adres", "Potwierdź adres", "Potwierdź"},
      {kLinkMails[1], kEnglish, "Password <reset>", "Hello!", "Reset \"now\""},
      {kLinkMails[1], kPolish, "Nowe hasło", "Witaj!", "Zresetuj"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mail.name) + " in language " + std::to_string(c.langID));
    const std::string doc = c.mail.render(texts, c.langID, "https://x.example/?token=T");
    // The three pairs need the same type to form one list: an optional text found in the mail and
    // the plain text wanted. The texts with angle brackets, an ampersand or quotes show that
    // translations are escaped like any other input.
    for (const auto& [got, want] :
         {std::pair{mailtest::title(doc), c.title}, std::pair{mailtest::heading(doc), c.heading},
          std::pair{mailtest::buttonText(doc), c.button}}) {
      ASSERT_TRUE(got);
      EXPECT_TRUE(mailtest::safeAsHtml(*got)) << *got;
      EXPECT_EQ(mailtest::unescape(*got), want);
    }
  }
}

TEST_F(LinkMails, FooterAndParagraphTextsAreEscaped) {
  for (const auto& mail : kLinkMails) {
    SCOPED_TRACE(mail.name);
    const std::string doc = mail.render(texts, kEnglish, "https://x.example/?token=T");
    EXPECT_EQ(mailtest::footer(doc), "&copy; 2026 Brevando. The &#34;Brevando&#34; team");
    // From here on this name hides the fixture's store of texts, so the mail has to be rendered
    // before it.
    const auto texts = mailtest::paragraphs(doc);
    ASSERT_FALSE(texts.empty());
    for (const auto& text : texts) {
      // The only markup a paragraph holds is a <strong> of the template's own.
      std::string plain = text;
      // Removes every <strong> and </strong>, searching again from the start after each removal.
      // What remains must be free of markup, so any other tag fails the check below.
      for (const std::string tag : {"<strong>", "</strong>"})
        for (auto at = plain.find(tag); at != std::string::npos; at = plain.find(tag))
          plain.erase(at, tag.size());
      EXPECT_TRUE(mailtest::safeAsHtml(plain)) << text;
    }
  }
}

TEST_F(LinkMails, MissingTextShowsItsKey) {
  for (const auto& mail : kLinkMails) {
    SCOPED_TRACE(mail.name);
    const std::string doc = mail.render(texts, kNoTexts, "https://x.example/?token=T");
    EXPECT_EQ(mailtest::title(doc), mail.titleKey);
    EXPECT_EQ(mailtest::heading(doc), mail.headingKey);
    EXPECT_EQ(mailtest::buttonText(doc), mail.buttonKey);
    EXPECT_EQ(mailtest::footer(doc), "&copy; 2026 Brevando. email.email_footer");
    // A language with some texts: those show, each missing one its key.
    const std::string polish = mail.render(texts, kPolish, "https://x.example/?token=T");
    EXPECT_EQ(mailtest::footer(polish), "&copy; 2026 Brevando. email.email_footer");
    // The last paragraph has a different key in each mail, and comparing the render function tells
    // which mail this is. Polish has a title but not this text, so the key appears for the single
    // missing text and not for the whole mail.
    EXPECT_EQ(mailtest::paragraphs(polish).back(),
              mail.render == verification ? "email.email_ignore" : "email.email_ignore_reset");
  }
}

// The senders pick the language through getLangID; a language that cannot be found gets the
// texts of language 1. Unit tests have no database, so no lookup finds one.
TEST_F(LinkMails, UnknownLanguageGetsTheDefaultLanguagesTexts) {
  for (const auto& mail : kLinkMails) {
    // An unknown code and an empty one both have to lead to the default language.
    for (const char* iso : {"xx", ""}) {
      SCOPED_TRACE(std::string(mail.name) + " for \"" + iso + "\"");
      const langsService::LangService langs{nullptr, texts};
      const std::string doc =
          mail.render(texts, emailService::getLangID(langs, iso), "https://x.example/");
      // The whole document must equal the one rendered for kEnglish, not just its title.
      EXPECT_EQ(doc, mail.render(texts, kEnglish, "https://x.example/"));
      // Two mails showing nothing but keys would be equal as well, so this makes sure that real
      // texts were found.
      EXPECT_NE(mailtest::title(doc), mail.titleKey);
    }
  }
}

}  // namespace
