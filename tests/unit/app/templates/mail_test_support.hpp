/*
 * Gives mail template tests the fixed text around a document's content and a store already filled
 * with mail texts. A test can join expectedHead, its own expected content and kExpectedTail and
 * compare that with a complete document. The frame is literal text and does not come from the
 * templates, so a change to their markup or style sheet must be repeated here. The fixture builds
 * its rows with emailText, which puts them all under one scope and one component.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/utils/i18n/translations_store.hpp"

/// What the mail template tests share: the expected page frame, written out by hand, and a
/// fixture holding mail texts in two languages.
namespace mailtest {

/// Everything of a mail document before its content, for page title `escapedTitle`.
inline std::string expectedHead(const std::string& escapedTitle) {
  // The title is inserted as it is, so the caller passes the escaped form: "Password
  // &lt;reset&gt;" for the text "Password <reset>". The adjacent literals join with nothing
  // between them, which means the expected head is a single line and the spaces inside the quotes
  // count.
  return "<!doctype html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
         "content=\"width=device-width, initial-scale=1.0\"><title>" +
         escapedTitle +
         "</title><style>"
         "body{font-family:-apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, Oxygen, "
         "Ubuntu, sans-serif;line-height:1.6;color:#333333;margin:0;padding:0;"
         "background-color:#f4f4f4;}"
         ".container{max-width:600px;margin:0 auto;padding:20px;}"
         ".email-wrapper{background-color:#ffffff;border-radius:8px;border:2px solid #dddddd;"
         "overflow:hidden;}"
         ".email-header{background-color:#4A90E2;color:#ffffff;padding:30px;text-align:center;}"
         ".email-header h1{margin:0;font-size:24px;font-weight:600;}"
         ".email-body{padding:30px;}"
         ".email-body p{margin:0 0 16px 0;}"
         ".button{display:inline-block;background-color:#4A90E2;color:#ffffff;padding:14px 28px;"
         "text-decoration:none;border-radius:6px;font-weight:500;margin:20px 0;}"
         ".email-footer{background-color:#f8f8f8;padding:20px 30px;text-align:center;"
         "font-size:12px;color:#666666;}"
         ".link-container{word-break:break-all;font-size:12px;color:#666666;"
         "background-color:#f8f8f8;padding:10px;border-radius:4px;margin:10px 0;}"
         "</style></head><body style=\"margin:0;padding:0;background:#f4f4f4;\">";
}

/// Everything of a mail document after its content.
inline constexpr const char* kExpectedTail = "</body></html>";

/// The inert link target a blocked `href` becomes.
inline constexpr const char* kInert = "about:invalid#unsafe-link";

/// A text of component "email" in scope "Backend".
inline model::Translation emailText(std::uint64_t langID, std::string key, std::string text) {
  // No language relation is filled in here; the row carries its language as an id alone.
  model::Translation t;
  t.LangID = langID;
  t.Key = std::move(key);
  t.Data = std::move(text);
  // Store lookups take the scope and component by name, so "Backend" and "email" have to match
  // what the code under test asks for.
  t.Scope = model::Scope{1, "Backend"};
  t.Component = model::Component{2, "email"};
  return t;
}

/// Mail texts in English (id 1) and Polish (id 2); some hold characters that must be escaped.
class MailTexts : public testing::Test {
 protected:
  // GoogleTest runs this before each test, and a failed assertion here keeps the test body from
  // running on a half-filled store.
  void SetUp() override {
    // Polish has just the greeting, the reset button and the notification title. Other keys looked
    // up with language 2 are not found, and there is no fallback to the English text. The reset
    // title, the reset warning, the sign-up note and the footer contain characters that HTML
    // escaping changes.
    ASSERT_TRUE(texts
                    .LoadTranslations({
                        emailText(1, "email_verification_subject", "Verify your email"),
                        emailText(1, "email_verification_title", "Verify your address"),
                        emailText(1, "email_greeting", "Hello!"),
                        emailText(1, "email_verification_message1", "Thanks for signing up."),
                        emailText(1, "email_verify_button", "Verify Email"),
                        emailText(1, "email_password_reset_subject", "Reset your password"),
                        emailText(1, "email_password_reset_title", "Password <reset>"),
                        emailText(1, "email_password_reset_message1", "We got a reset request."),
                        emailText(1, "email_reset_button", "Reset Password"),
                        emailText(1, "email_or_copy", "Or copy this link:"),
                        emailText(1, "email_verification_note", "Valid for 24 hours."),
                        emailText(1, "email_ignore", "Didn't sign up? Ignore this."),
                        emailText(1, "email_warning_title", "Warning:"),
                        emailText(1, "email_password_reset_warning", "Once & for 1 hour."),
                        emailText(1, "email_ignore_reset", "Not you? Ignore this."),
                        emailText(1, "email_footer", "The \"Brevando\" team"),
                        emailText(1, "email_admin_notification_title", "New user (en)"),
                        emailText(2, "email_greeting", "Witaj!"),
                        emailText(2, "email_reset_button", "Zresetuj"),
                        emailText(2, "email_admin_notification_title", "Nowy użytkownik"),
                    })
                    .ok());
  }
  // Each test gets a new fixture object and with it its own store, so a reload in one test does
  // not reach another.
  i18n::TranslationsStore texts;
};

}  // namespace mailtest
