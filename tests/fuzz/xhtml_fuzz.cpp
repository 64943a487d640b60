// libFuzzer target for the markup check of product descriptions, the XML tokenizer under it and
// the safety check after it. Besides crashes, leaks and hangs, it traps when the tokenizer or the
// safety check breaks one of its promises.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/service/productDescriptionService/markup_safety.hpp"
#include "app/service/productDescriptionService/xhtml.hpp"
#include "platform/xml/tokenizer.hpp"

namespace {

using platform::xml::TokenKind;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

void require(bool condition) {
  if (!condition) __builtin_trap();
}

// A policy that allows more than the default one: iframes of one host.
const productDescriptionService::MarkupPolicy& framesPolicy() {
  static const auto policy = productDescriptionService::markupPolicyFrom({"www.youtube.com"});
  return policy;
}

// A refusal names its place: "<reason> at byte <offset>", the offset within the text.
void requirePlacedReason(const platform::Error& error, std::size_t size) {
  const std::string& text = error.text();
  const std::size_t at = text.rfind(" at byte ");
  require(at != std::string::npos && at > 0);
  const std::string digits = text.substr(at + 9);
  require(!digits.empty() && digits.size() <= 19 &&
          digits.find_first_not_of("0123456789") == std::string::npos);
  require(std::stoull(digits) <= size);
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

  // The safety check refuses what is not well-formed, and names the place of every refusal.
  // Allowing iframes of a host only ever accepts more.
  const auto safe = productDescriptionService::checkMarkupSafety(text, {});
  const auto safeWithFrames = productDescriptionService::checkMarkupSafety(text, framesPolicy());
  if (!wellFormed) require(!safe.ok() && !safeWithFrames.ok());
  if (!safe.ok()) requirePlacedReason(safe.error(), size);
  if (!safeWithFrames.ok()) requirePlacedReason(safeWithFrames.error(), size);
  if (safe.ok()) require(safeWithFrames.ok());

  // What is well-formed at the top level stays so inside an element, unless it holds an XML
  // declaration or a doctype, which may only lead the input; and it is as safe there as at the
  // top level.
  if (wellFormed && !sawProlog) {
    const std::string wrapped = "<w>" + std::string(text) + "</w>";
    require(productDescriptionService::isValidXHTML(wrapped));
    require(productDescriptionService::checkMarkupSafety(wrapped, {}).ok() == safe.ok());
  }
  return 0;
}
