#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/utils/i18n/translations_store.hpp"

/// What the mail tests share: the mail texts they render with, set up in one place, and readers
/// of the parts of a rendered mail that its recipient sees.
namespace mailtest {

/// The inert link target a blocked `href` becomes.
inline constexpr const char* kInert = "about:invalid#unsafe-link";

/// Language ids of the texts below; the store holds none for kNoTexts.
inline constexpr std::uint64_t kEnglish = 1;
inline constexpr std::uint64_t kPolish = 2;
inline constexpr std::uint64_t kNoTexts = 7;

/// A text of component "email" in scope "Backend".
inline model::Translation emailText(std::uint64_t langID, std::string key, std::string text) {
  model::Translation t;
  t.LangID = langID;
  t.Key = std::move(key);
  t.Data = std::move(text);
  t.Scope = model::Scope{1, "Backend"};
  t.Component = model::Component{2, "email"};
  return t;
}

/// Every mail text in English; in Polish only a few, so that the others show what a missing
/// text becomes. Several hold characters that must be escaped.
inline std::vector<model::Translation> mailTexts() {
  return {
      emailText(kEnglish, "email_verification_subject", "Verify your email"),
      emailText(kEnglish, "email_verification_title", "Verify <your> address"),
      emailText(kEnglish, "email_greeting", "Hello!"),
      emailText(kEnglish, "email_verification_message1", "Thanks for signing up."),
      emailText(kEnglish, "email_verify_button", "Verify & go"),
      emailText(kEnglish, "email_password_reset_subject", "Reset your password"),
      emailText(kEnglish, "email_password_reset_title", "Password <reset>"),
      emailText(kEnglish, "email_password_reset_message1", "We got a reset request."),
      emailText(kEnglish, "email_reset_button", "Reset \"now\""),
      emailText(kEnglish, "email_or_copy", "Or copy this link:"),
      emailText(kEnglish, "email_verification_note", "Valid for 24 hours."),
      emailText(kEnglish, "email_ignore", "Didn't sign up? Ignore this."),
      emailText(kEnglish, "email_warning_title", "Warning:"),
      emailText(kEnglish, "email_password_reset_warning", "Once & for 1 hour."),
      emailText(kEnglish, "email_ignore_reset", "Not you? Ignore this."),
      emailText(kEnglish, "email_footer", "The \"Brevando\" team"),
      emailText(kEnglish, "email_admin_notification_title", "New user (en)"),
      emailText(kPolish, "email_verification_title", "Potwierdź adres"),
      emailText(kPolish, "email_password_reset_title", "Nowe hasło"),
      emailText(kPolish, "email_greeting", "Witaj!"),
      emailText(kPolish, "email_verify_button", "Potwierdź"),
      emailText(kPolish, "email_reset_button", "Zresetuj"),
      emailText(kPolish, "email_admin_notification_title", "Nowy <użytkownik>"),
  };
}

/// A translation store holding the mail texts, fresh for each test.
class MailTexts : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(texts.LoadTranslations(mailTexts()).ok()); }
  i18n::TranslationsStore texts;
};

/// The text between the first `open` at or after `from` and the `close` after it.
inline std::optional<std::string> between(std::string_view doc, std::string_view open,
                                          std::string_view close, std::size_t from = 0) {
  const auto start = doc.find(open, from);
  if (start == std::string_view::npos) return std::nullopt;
  const auto end = doc.find(close, start + open.size());
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(doc.substr(start + open.size(), end - start - open.size()));
}

/// How often `piece` occurs in `doc`.
inline std::size_t occurrences(std::string_view doc, std::string_view piece) {
  std::size_t n = 0;
  for (auto at = doc.find(piece); at != std::string_view::npos; at = doc.find(piece, at + 1))
    ++n;
  return n;
}

/// The page title, the heading, the call-to-action button's target and text, and the link box
/// that shows the link to copy, as written in the document (escaped).
inline std::optional<std::string> title(std::string_view doc) {
  return between(doc, "<title>", "</title>");
}
inline std::optional<std::string> heading(std::string_view doc) {
  return between(doc, "<h1>", "</h1>");
}
inline std::optional<std::string> buttonHref(std::string_view doc) {
  const auto button = doc.find("\" class=\"button\">");
  if (button == std::string_view::npos) return std::nullopt;
  const auto href = doc.rfind("<a href=\"", button);
  if (href == std::string_view::npos) return std::nullopt;
  return std::string(doc.substr(href + 9, button - href - 9));
}
inline std::optional<std::string> buttonText(std::string_view doc) {
  return between(doc, "class=\"button\">", "</a>");
}
inline std::optional<std::string> linkBox(std::string_view doc) {
  return between(doc, "<div class=\"link-container\">", "</div>");
}
/// The paragraphs of the mail's body, in order.
inline std::vector<std::string> paragraphs(std::string_view doc) {
  std::vector<std::string> out;
  const auto body = doc.find("<div class=\"email-body\">");
  const auto footer = doc.find("<div class=\"email-footer\">");
  if (body == std::string_view::npos || footer == std::string_view::npos) return out;
  for (auto at = doc.find("<p>", body); at < footer; at = doc.find("<p>", at + 1)) {
    const auto end = doc.find("</p>", at);
    out.emplace_back(doc.substr(at + 3, end - at - 3));
  }
  return out;
}
inline std::optional<std::string> footer(std::string_view doc) {
  return between(doc, "<div class=\"email-footer\"><p>", "</p>");
}

/// `text` with the five entities the templates write turned back into their characters: what a
/// mail client shows, or follows, for an escaped text or attribute.
inline std::string unescape(std::string_view text) {
  struct Entity {
    std::string_view name;
    char c;
  };
  constexpr Entity kEntities[] = {
      {"&amp;", '&'}, {"&#39;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}, {"&#34;", '"'}};
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    bool matched = false;
    for (const auto& e : kEntities) {
      if (text.substr(i, e.name.size()) == e.name) {
        out += e.c;
        i += e.name.size();
        matched = true;
        break;
      }
    }
    if (!matched) out += text[i++];
  }
  return out;
}

/// True when `text` can stand in an HTML text or a double-quoted attribute as it is: no raw
/// < > " ' and every & opens an entity.
inline bool safeAsHtml(std::string_view text) {
  if (text.find_first_of("<>\"'") != std::string_view::npos) return false;
  for (auto at = text.find('&'); at != std::string_view::npos; at = text.find('&', at + 1)) {
    const auto semicolon = text.find(';', at);
    if (semicolon == std::string_view::npos || semicolon - at > 5) return false;
  }
  return true;
}

}  // namespace mailtest
