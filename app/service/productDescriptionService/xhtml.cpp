#include "app/service/productDescriptionService/xhtml.hpp"

#include "platform/xml/tokenizer.hpp"

namespace productDescriptionService {

bool isValidXHTML(std::string_view text) {
  platform::xml::Tokenizer tokenizer(text);
  bool sawStartTag = false;
  for (;;) {
    auto token = tokenizer.next();
    if (!token) return false;
    if (token->kind == platform::xml::TokenKind::End) return sawStartTag;
    if (token->kind == platform::xml::TokenKind::StartTag) sawStartTag = true;
  }
}

}  // namespace productDescriptionService
