#pragma once

// A strict, non-validating XML 1.0 tokenizer for UTF-8 text that may be a fragment: text and any
// number of elements may stand side by side at the top level.
//
// Why our own and not libxml2 or expat: both parse a document with one root element, so a
// fragment has to be wrapped in a synthetic root, and then an XML declaration or a document type
// declaration at the start of the fragment lands inside that root and is refused. Both treat a
// repeated attribute as a fatal well-formedness error that no option switches off, while our
// markup check must accept one. Both also accept a named entity that the internal subset
// declares, which our check must refuse. Bending either library that far means pre-scanning the
// input ourselves anyway; a tokenizer of a few hundred lines that applies exactly our rules, runs
// in one linear pass, and depends on nothing heavy is easier to trust and to fuzz.
//
// Rules applied, beyond the XML 1.0 well-formedness constraints:
// - a repeated attribute and namespace prefixes are not checked; ':' is an ordinary name
//   character;
// - the only references are lt, gt, amp, apos, quot and numeric character references (a lower-case
//   'x' for hexadecimal), even when the internal subset declares other entities;
// - an XML declaration may only stand at the very start (after an optional byte order mark); it
//   may leave out the version, but a stated version must be exactly "1.0" and a stated encoding
//   "UTF-8" in any case; pseudo-attributes come in the order version, encoding, standalone;
// - at most one document type declaration, and only before any element, CDATA section or
//   non-blank text; declarations in its internal subset are checked for their keyword, quoting and
//   termination, not for their full grammar;
// - CDATA sections are allowed at the top level, as text is.
//
// Memory is the stack of open elements, one view per level; no recursion depends on the input.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/core/error.hpp"

namespace platform::xml {

/// What a token is.
enum class TokenKind {
  StartTag,  ///< `<name ...>` or the self-closing `<name .../>`
  EndTag,
  Text,  ///< character data; references are checked but left as written
  Comment,
  CData,
  ProcessingInstruction,
  XmlDeclaration,
  Doctype,
  End,  ///< the input is used up and every element is closed
};

/// One token, as views into the tokenized input.
struct Token {
  TokenKind kind = TokenKind::End;
  /// Byte offset of the token's first byte.
  std::size_t offset = 0;
  /// The token's bytes, delimiters included.
  std::string_view raw;
  /// The element name of a tag, the target of a processing instruction, the root name of a
  /// document type declaration; empty otherwise.
  std::string_view name;
  /// For a start tag: it closed itself with "/>", so no end tag follows.
  bool selfClosing = false;
};

/// Reads the tokens of one input in order. The input must outlive the tokenizer and its tokens.
class Tokenizer final {
 public:
  /// Starts at the beginning of `input`, past a UTF-8 byte order mark if there is one.
  explicit Tokenizer(std::string_view input);

  /// The next token, or the first well-formedness error, whose text is the reason followed by
  /// " at byte " and its offset. After `End` or an error every call returns the same again.
  Result<Token> next();

  /// The byte offset of the error `next` reported; meaningless before one.
  [[nodiscard]] std::size_t errorOffset() const { return errorOffset_; }
  /// The short reason of the error `next` reported; empty before one.
  [[nodiscard]] std::string_view errorReason() const { return errorReason_; }

 private:
  Error fail(std::string_view reason, std::size_t offset);

  std::string_view in_;
  std::size_t pos_ = 0;
  // The one offset at which an XML declaration may stand.
  std::size_t declarationOffset_ = 0;
  // Names of the open elements, innermost last; they point into `in_`.
  std::vector<std::string_view> open_;
  // An element, a CDATA section or non-blank text was read: a doctype may no longer follow.
  bool contentSeen_ = false;
  bool doctypeSeen_ = false;
  bool ended_ = false;
  std::optional<Error> error_;
  std::string_view errorReason_;
  std::size_t errorOffset_ = 0;
};

/// Tokenizes all of `text`: success when it is a well-formed fragment (with or without any
/// element), otherwise the first error as `Tokenizer::next` reports it.
Status check(std::string_view text);

}  // namespace platform::xml
