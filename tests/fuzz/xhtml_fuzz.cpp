// libFuzzer target for the markup check of product descriptions and the XML tokenizer under it.
// Besides crashes, leaks and hangs, it traps when the tokenizer breaks one of its promises.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/service/productDescriptionService/xhtml.hpp"
#include "platform/xml/tokenizer.hpp"

namespace {

using platform::xml::TokenKind;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

void require(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool valid = productDescriptionService::isValidXHTML(text);

  // The tokens tile the input: each starts where the previous one ended, and End sits at the
  // very end. The markup check agrees with the token stream.
  platform::xml::Tokenizer tokenizer(text);
  std::size_t at = text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  bool sawStartTag = false;
  bool sawProlog = false;
  bool wellFormed = false;
  for (;;) {
    auto token = tokenizer.next();
    if (!token) {
      require(!valid);
      require(!tokenizer.errorReason().empty());
      require(tokenizer.errorOffset() <= size);
      auto again = tokenizer.next();
      require(!again.ok() && again.error() == token.error());
      break;
    }
    require(token->offset == at && token->raw.data() == text.data() + at);
    at += token->raw.size();
    require(at <= size);
    if (token->kind == TokenKind::StartTag) sawStartTag = true;
    if (token->kind == TokenKind::XmlDeclaration || token->kind == TokenKind::Doctype) {
      sawProlog = true;
    }
    if (token->kind == TokenKind::End) {
      require(at == size && token->raw.empty());
      require(valid == sawStartTag);
      wellFormed = true;
      break;
    }
    require(!token->raw.empty());
  }

  // What is well-formed at the top level stays so inside an element, unless it holds an XML
  // declaration or a doctype, which may only lead the input.
  if (wellFormed && !sawProlog) {
    const std::string wrapped = "<w>" + std::string(text) + "</w>";
    require(productDescriptionService::isValidXHTML(wrapped));
  }
  return 0;
}
