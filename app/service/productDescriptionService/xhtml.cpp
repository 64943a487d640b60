/*
 * Validates markup by running the tokenizer to the end of the text: its first error fails the
 * check, and so does a text in which no start tag was seen.
 */
#include "app/service/productDescriptionService/xhtml.hpp"

#include "platform/xml/tokenizer.hpp"

namespace productDescriptionService {

bool isValidXHTML(std::string_view text) {
  return checkXHTML(text).ok();
}

platform::Status checkXHTML(std::string_view text) {
  platform::xml::Tokenizer tokenizer(text);
  bool sawStartTag = false;
  for (;;) {
    auto token = tokenizer.next();
    if (!token) return token.error();
    if (token->kind == platform::xml::TokenKind::End) {
      // Plain text can tokenize without an error, so this test is what refuses it.
      if (!sawStartTag) return platform::Error::make("no element");
      return platform::okStatus();
    }
    if (token->kind == platform::xml::TokenKind::StartTag) sawStartTag = true;
  }
}

}  // namespace productDescriptionService
