/*
 * Splits XML text into tokens that are views into the input, stopping at the first error.
 * Tokenizer::next picks the construct from the bytes at its position, lets a fresh Cursor scan it,
 * and takes over the cursor's position only when the scan succeeds. The cursor checks bytes and
 * syntax within one construct and records a reason and offset on failure; the tokenizer keeps what
 * spans tokens, namely the open elements, whether content or a doctype was seen, and the error.
 * The cursor's scans skip their opening delimiter by length without testing it, so the caller must
 * have matched it first.
 */
#include "platform/xml/tokenizer.hpp"

#include <array>
#include <cstdint>
#include <string>

#include "platform/core/text.hpp"

namespace platform::xml {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// A numeric reference is clamped here while its digits are read, so a long run of digits
// cannot overflow and still ends up outside the character range.
constexpr std::uint32_t kBeyondUnicode = 0x110000;

// The gaps are the other control characters below 0x20, the surrogates, and U+FFFE and U+FFFF.
// Zero and kBeyondUnicode also fall outside, which is how "&#0;" and a clamped reference are
// refused.
bool isXmlChar(std::uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Testing single bytes is enough, because each byte of a multi-byte UTF-8 sequence is 0x80 or
// higher and cannot look like one of these.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isNameStart(std::uint32_t c) {
  return c == ':' || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') ||
         (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
         (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0xEFFFF);
}

// What may start a name may also continue it, but not the reverse: "a-1" is a name, while "-1" is
// not.
bool isNameChar(std::uint32_t c) {
  return isNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// Tab, the double quote, '&', '<' and non-ASCII bytes are refused. The apostrophe is allowed, so
// it can appear in an identifier that is put in double quotes.
bool isPublicIdChar(char c) {
  static constexpr std::string_view kPunctuation = " \r\n-'()+,./:=?;!*#@$_%";
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         kPunctuation.find(c) != std::string_view::npos;
}

/// One decoded character; `length` 0 means the bytes are not well-formed UTF-8.
struct Decoded {
  std::uint32_t code = 0;
  std::size_t length = 0;
};

// Accepts only the shortest encoding of a scalar value: no overlong forms, no surrogates,
// nothing above U+10FFFF, no truncated sequence.
Decoded decodeUtf8(std::string_view in, std::size_t at) {
  // The byte is read without a bounds check, so callers must make sure that `at` lies inside the
  // input.
  const auto lead = static_cast<unsigned char>(in[at]);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  std::uint32_t code = 0;
  // These bounds apply to the second byte only; later bytes range over 0x80 to 0xBF. Narrowing the
  // second byte is enough to shut out overlong forms, surrogates and values that are too large.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could only start overlong forms of
  // ASCII, so they all end in the failing branch.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
    // E0 A0 80 is U+0800, the first value that needs three bytes, and ED 9F BF is U+D7FF, the last
    // one before the surrogates.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
    // F0 90 80 80 is U+10000, the first value that needs four bytes, and F4 8F BF BF is U+10FFFF,
    // the last one allowed.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {};
  }
  if (in.size() - at < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(in[at + i]);
    if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) return {};
    // Each continuation byte adds six bits. For E2 82 AC the code goes from 2 to 2 * 64 + 2 = 130,
    // then to 130 * 64 + 44 = 8364, which is U+20AC.
    code = (code << 6) | (b & 0x3Fu);
  }
  return {code, length};
}

// Scans one construct from a position, recording the first problem. Each scan only moves
// forward, so a whole tokenization is one pass over the input.
class Cursor final {
 public:
  // The cursor gets the whole input and an absolute position, so its positions and error offsets
  // need no conversion by the tokenizer.
  Cursor(std::string_view in, std::size_t pos) : in_(in), pos_(pos) {}

  [[nodiscard]] std::size_t pos() const { return pos_; }
  [[nodiscard]] std::string_view reason() const { return reason_; }
  [[nodiscard]] std::size_t errorOffset() const { return errorOffset_; }

  // substr throws when the position is past the end, so no scan may move beyond the input's size.
  // At the end itself the rest is empty and no delimiter matches.
  [[nodiscard]] bool startsWith(std::string_view s) const {
    return in_.substr(pos_).starts_with(s);
  }

  // Character data up to the next '<' or the end; `blank` is cleared by anything but whitespace.
  bool text(bool& blank) {
    // The '<' is left unread, since it begins the next token.
    while (!atEnd() && in_[pos_] != '<') {
      const char c = in_[pos_];
      if (c == '&') {
        // A reference counts as content even when it stands for a space, so "&#32;" before a
        // doctype makes that doctype an error.
        blank = false;
        if (!reference()) return false;
        continue;
      }
      // Only the full sequence is refused; a single ']' or a "]]" without '>' is ordinary text.
      if (c == ']' && startsWith("]]>")) return fail("']]>' outside a CDATA section", pos_);
      if (!isSpace(c)) blank = false;
      if (!stepChar()) return false;
    }
    return true;
  }

  bool startTag(std::string_view& name, bool& selfClosing) {
    const std::size_t start = pos_;
    ++pos_;
    name = scanName();
    if (name.empty()) return fail("'<' starts no tag", start);
    for (;;) {
      // Whitespace is optional before '>' and "/>" but required before each attribute, so the
      // result is kept until both endings are ruled out. In `<a b="1"c="2">` the scan fails at the
      // c.
      const bool spaced = skipSpace();
      if (atEnd()) return fail("unterminated start tag", start);
      if (in_[pos_] == '>') {
        ++pos_;
        selfClosing = false;
        return true;
      }
      if (startsWith("/>")) {
        pos_ += 2;
        selfClosing = true;
        return true;
      }
      if (!spaced) return unexpected("expected whitespace, '>' or '/>' in a start tag");
      // The attribute name is checked and then dropped, which is why a repeated attribute goes
      // unnoticed.
      if (scanName().empty()) return unexpected("expected an attribute name");
      skipSpace();
      if (atEnd() || in_[pos_] != '=') return unexpected("attribute without a value");
      ++pos_;
      skipSpace();
      if (!attributeValue()) return false;
    }
  }

  bool endTag(std::string_view& name) {
    const std::size_t start = pos_;
    pos_ += 2;
    // The name must follow "</" directly, while whitespace after it is fine: "</a >" passes and
    // "</ a>" fails. Whether the name matches the open element is decided in next.
    name = scanName();
    if (name.empty()) return unexpected("expected an element name in an end tag");
    skipSpace();
    if (atEnd()) return fail("unterminated end tag", start);
    if (in_[pos_] != '>') return unexpected("expected '>' in an end tag");
    ++pos_;
    return true;
  }

  // A comment must not hold "--", nor end in "--->".
  bool comment() {
    const std::size_t start = pos_;
    // Skipping the whole "<!--" first keeps its dashes from counting towards the closing "-->", so
    // "<!-->" does not close itself.
    pos_ += 4;
    for (;;) {
      if (atEnd()) return fail("unterminated comment", start);
      if (startsWith("--")) {
        // This guards the read of the third byte below, and reports a "--" at the very end of the
        // input as a missing end, not as a forbidden "--".
        if (pos_ + 2 >= in_.size()) return fail("unterminated comment", start);
        if (in_[pos_ + 2] != '>') return fail("'--' inside a comment", pos_);
        pos_ += 3;
        return true;
      }
      if (!stepChar()) return false;
    }
  }

  bool cdata() {
    const std::size_t start = pos_;
    pos_ += 9;
    return skipPast("]]>", "unterminated CDATA section", start);
  }

  // Steps over well-formed characters up to and past `end`; at the end of the input, fails with
  // `unterminated` at `start`, where the construct began.
  bool skipPast(std::string_view end, std::string_view unterminated, std::size_t start) {
    for (;;) {
      if (atEnd()) return fail(unterminated, start);
      // The terminator is tried at every character, so extra brackets do no harm: in "]]]>" the
      // first ']' is stepped over and the rest ends the CDATA section.
      if (startsWith(end)) {
        pos_ += end.size();
        return true;
      }
      if (!stepChar()) return false;
    }
  }

  // A processing instruction, or the XML declaration when its target is "xml" and
  // `declarationAllowed`.
  bool processingInstruction(bool declarationAllowed, std::string_view& target,
                             bool& isDeclaration) {
    const std::size_t start = pos_;
    pos_ += 2;
    target = scanName();
    if (target.empty()) return unexpected("expected a processing instruction target");
    // The comparison is exact. "XML" or "Xml" falls through to the reserved-target error below,
    // while a longer target such as "xml-stylesheet" passes both tests.
    isDeclaration = target == "xml";
    if (isDeclaration) {
      if (!declarationAllowed) return fail("XML declaration not at the start", start);
      return xmlDeclaration(start);
    }
    if (equalsIgnoringAsciiCase(target, "xml")) {
      return fail("reserved processing instruction target", start);
    }
    // An instruction may end right after its target, as in "<?a?>"; otherwise whitespace must
    // separate the target from its data.
    if (startsWith("?>")) {
      pos_ += 2;
      return true;
    }
    if (!skipSpace()) return unexpected("expected whitespace or '?>' after the target");
    return skipPast("?>", "unterminated processing instruction", start);
  }

  bool doctype(std::string_view& rootName) {
    const std::size_t start = pos_;
    pos_ += 9;
    if (!skipSpace()) return unexpected("expected whitespace after '<!DOCTYPE'");
    rootName = scanName();
    if (rootName.empty()) return unexpected("expected the document type name");
    // skipSpace comes first in the condition, so whitespace before '[' or '>' is consumed even
    // when no external identifier follows.
    if (skipSpace() && (startsWith("SYSTEM") || startsWith("PUBLIC"))) {
      const bool isPublic = startsWith("PUBLIC");
      // Both keywords are six bytes long.
      pos_ += 6;
      if (!skipSpace()) return unexpected("expected whitespace in the external identifier");
      if (isPublic) {
        // PUBLIC takes two literals, a public identifier with its restricted characters and then a
        // system literal; SYSTEM takes only the latter.
        if (!literal(true)) return false;
        if (!skipSpace()) return unexpected("expected whitespace before the system literal");
      }
      if (!literal(false)) return false;
      skipSpace();
    }
    if (!atEnd() && in_[pos_] == '[') {
      ++pos_;
      // The doctype's own start is passed on, so a subset that never ends is reported where the
      // declaration began.
      if (!internalSubset(start)) return false;
      skipSpace();
    }
    if (atEnd()) return fail("unterminated document type declaration", start);
    if (in_[pos_] != '>') return unexpected("malformed document type declaration");
    ++pos_;
    return true;
  }

 private:
  [[nodiscard]] bool atEnd() const { return pos_ >= in_.size(); }

  // Returns false so that a scan can record and leave in one statement. Callers pass a false
  // straight up, so the first problem recorded is not overwritten.
  bool fail(std::string_view reason, std::size_t offset) {
    reason_ = reason;
    errorOffset_ = offset;
    return false;
  }

  // Fails at the position, naming a bad encoding or a forbidden character there in preference
  // to the syntax that was expected.
  bool unexpected(std::string_view reason) {
    // The position is saved because a successful stepChar moves on, while the error belongs to the
    // character before that move.
    const std::size_t at = pos_;
    if (!atEnd() && !stepChar()) return false;
    return fail(reason, at);
  }

  // Steps over one character, which must be well-formed UTF-8 and in XML's character range.
  bool stepChar() {
    // The position must not be at the end; callers test atEnd first.
    const auto b = static_cast<unsigned char>(in_[pos_]);
    if (b >= 0x20 && b < 0x80) {
      ++pos_;
      return true;
    }
    if (b < 0x80) {
      if (!isSpace(static_cast<char>(b))) return fail("character not allowed in XML", pos_);
      ++pos_;
      return true;
    }
    const Decoded c = decodeUtf8(in_, pos_);
    if (c.length == 0) return fail("invalid UTF-8", pos_);
    if (!isXmlChar(c.code)) return fail("character not allowed in XML", pos_);
    pos_ += c.length;
    return true;
  }

  // The result tells whether at least one whitespace character was skipped, which callers use
  // where whitespace is mandatory.
  bool skipSpace() {
    const std::size_t start = pos_;
    while (!atEnd() && isSpace(in_[pos_]))
      ++pos_;
    return pos_ != start;
  }

  // The XML name at the position, empty when none starts there.
  std::string_view scanName() {
    const std::size_t start = pos_;
    while (!atEnd()) {
      const Decoded c = decodeUtf8(in_, pos_);
      // Malformed UTF-8 merely ends the name and records no error. A caller that then calls
      // unexpected gets the encoding error reported from there.
      if (c.length == 0 || !(pos_ == start ? isNameStart(c.code) : isNameChar(c.code))) break;
      pos_ += c.length;
    }
    return in_.substr(start, pos_ - start);
  }

  // An entity or character reference, the position at its '&'.
  bool reference() {
    const std::size_t start = pos_;
    ++pos_;
    if (!atEnd() && in_[pos_] == '#') {
      ++pos_;
      const bool hex = !atEnd() && in_[pos_] == 'x';
      if (hex) ++pos_;
      std::uint32_t value = 0;
      // Digits are counted apart from the value, because a value of 0 could mean either "&#;" or
      // "&#0;", which fail for different reasons.
      std::size_t digits = 0;
      for (; !atEnd(); ++pos_, ++digits) {
        const char c = in_[pos_];
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
          digit = static_cast<std::uint32_t>(c - '0');
        } else if (hex && c >= 'a' && c <= 'f') {
          digit = static_cast<std::uint32_t>(c - 'a' + 10);
        } else if (hex && c >= 'A' && c <= 'F') {
          digit = static_cast<std::uint32_t>(c - 'A' + 10);
        } else {
          break;
        }
        // For "&#x41;" the value goes from 4 to 4 * 16 + 1 = 65. From the clamp the largest step
        // gives 0x110000 * 16 + 15 = 0x110000F, which still fits in 32 bits, and later digits keep
        // the value at the clamp.
        value = value * (hex ? 16 : 10) + digit;
        if (value > kBeyondUnicode) value = kBeyondUnicode;
      }
      if (digits == 0 || atEnd() || in_[pos_] != ';') {
        return fail("malformed character reference", start);
      }
      if (!isXmlChar(value)) return fail("reference to a character not allowed in XML", start);
      ++pos_;
      return true;
    }
    const std::string_view name = scanName();
    // A bare ampersand, as in "a & b", ends here with an empty name.
    if (name.empty() || atEnd() || in_[pos_] != ';') return fail("'&' starts no reference", start);
    static constexpr std::array<std::string_view, 5> kPredefined = {"lt", "gt", "amp", "apos",
                                                                    "quot"};
    for (const std::string_view known : kPredefined) {
      if (name == known) {
        ++pos_;
        return true;
      }
    }
    return fail("undefined entity", start);
  }

  bool attributeValue() {
    if (atEnd() || (in_[pos_] != '"' && in_[pos_] != '\'')) {
      return unexpected("attribute value not quoted");
    }
    const std::size_t start = pos_;
    const char quote = in_[pos_++];
    for (;;) {
      if (atEnd()) return fail("unterminated attribute value", start);
      const char c = in_[pos_];
      // Only the quote that opened the value closes it, so the other kind may stand inside, as in
      // a="it's".
      if (c == quote) {
        ++pos_;
        return true;
      }
      if (c == '<') return fail("'<' in an attribute value", pos_);
      if (c == '&') {
        if (!reference()) return false;
      } else if (!stepChar()) {
        return false;
      }
    }
  }

  // A quoted literal of a doctype or markup declaration; its text is not interpreted.
  bool literal(bool publicId, std::string_view* value = nullptr) {
    if (atEnd() || (in_[pos_] != '"' && in_[pos_] != '\'')) {
      return unexpected("expected a quoted literal");
    }
    const std::size_t start = pos_;
    const char quote = in_[pos_++];
    for (;;) {
      if (atEnd()) return fail("unterminated literal", start);
      // The closing quote is tested before the public identifier characters, so an apostrophe ends
      // a literal that began with one even though it is an allowed character.
      if (in_[pos_] == quote) break;
      if (publicId && !isPublicIdChar(in_[pos_])) {
        return fail("character not allowed in a public identifier", pos_);
      }
      if (!stepChar()) return false;
    }
    // Both quotes are left out: with the opening quote of "1.0" at byte 10 and the closing one at
    // 14, the value is the 3 bytes from 11.
    if (value != nullptr) *value = in_.substr(start + 1, pos_ - start - 1);
    ++pos_;
    return true;
  }

  // `<?xml` has been read, up to its target.
  bool xmlDeclaration(std::size_t start) {
    static constexpr std::array<std::string_view, 3> kPseudoAttributes = {"version", "encoding",
                                                                          "standalone"};
    std::size_t allowedFrom = 0;  // pseudo-attributes keep this order and appear at most once
    for (;;) {
      const bool spaced = skipSpace();
      if (atEnd()) return fail("unterminated XML declaration", start);
      // The end is tested before the whitespace rule, so "<?xml?>" is accepted with no
      // pseudo-attributes.
      if (startsWith("?>")) {
        pos_ += 2;
        return true;
      }
      const std::size_t at = pos_;
      if (!spaced) return fail("malformed XML declaration", at);
      const std::string_view name = scanName();
      // The search starts after the last pseudo-attribute accepted. Once encoding has been read it
      // starts at 2, so a later version or a second encoding is not found and the index runs to 3,
      // the failure case. A missing name ends the same way.
      std::size_t index = allowedFrom;
      while (index < kPseudoAttributes.size() && kPseudoAttributes[index] != name)
        ++index;
      if (index == kPseudoAttributes.size()) return fail("malformed XML declaration", at);
      allowedFrom = index + 1;
      skipSpace();
      if (atEnd() || in_[pos_] != '=') return unexpected("malformed XML declaration");
      ++pos_;
      skipSpace();
      std::string_view value;
      if (!literal(false, &value)) return false;
      if (index == 0 && value != "1.0") return fail("XML version is not 1.0", at);
      if (index == 1 && !equalsIgnoringAsciiCase(value, "utf-8")) {
        return fail("encoding is not UTF-8", at);
      }
      if (index == 2 && value != "yes" && value != "no") {
        return fail("malformed XML declaration", at);
      }
    }
  }

  // After the '[' of a doctype, up to and including the closing ']'.
  bool internalSubset(std::size_t doctypeStart) {
    for (;;) {
      skipSpace();
      if (atEnd()) return fail("unterminated document type declaration", doctypeStart);
      if (in_[pos_] == ']') {
        ++pos_;
        return true;
      }
      bool ok = false;
      // Comments, instructions and declarations are scanned whole, so a ']' inside one does not
      // close the subset. "<!--" has to be tested before the more general "<!".
      if (in_[pos_] == '%') {
        ok = parameterEntityReference();
      } else if (startsWith("<!--")) {
        ok = comment();
      } else if (startsWith("<?")) {
        std::string_view target;
        bool isDeclaration = false;
        // Passing false makes an XML declaration inside the subset an error.
        ok = processingInstruction(false, target, isDeclaration);
      } else if (startsWith("<!")) {
        ok = markupDeclaration();
      } else {
        ok = unexpected("malformed internal subset");
      }
      if (!ok) return false;
    }
  }

  bool parameterEntityReference() {
    const std::size_t start = pos_;
    ++pos_;
    if (scanName().empty() || atEnd() || in_[pos_] != ';') {
      return fail("malformed parameter-entity reference", start);
    }
    ++pos_;
    return true;
  }

  bool markupDeclaration() {
    static constexpr std::array<std::string_view, 4> kKeywords = {"ELEMENT", "ATTLIST", "ENTITY",
                                                                  "NOTATION"};
    const std::size_t start = pos_;
    pos_ += 2;
    const std::string_view keyword = scanName();
    bool known = false;
    // The whole name is compared, so "ELEMENTS" is not taken for ELEMENT.
    for (const std::string_view k : kKeywords)
      known = known || keyword == k;
    if (!known) return fail("unknown markup declaration", start);
    if (!skipSpace()) return unexpected("expected whitespace in a markup declaration");
    for (;;) {
      if (atEnd()) return fail("unterminated markup declaration", start);
      const char c = in_[pos_];
      if (c == '>') {
        ++pos_;
        return true;
      }
      // Quoted text is consumed as a unit, so a '>' or '<' inside it neither ends the declaration
      // nor fails: `<!ENTITY a "x>y">` is one declaration.
      if (c == '"' || c == '\'') {
        if (!literal(false)) return false;
      } else if (c == '<') {
        return fail("'<' inside a markup declaration", pos_);
      } else if (!stepChar()) {
        return false;
      }
    }
  }

  std::string_view in_;
  std::size_t pos_;
  std::string_view reason_;
  std::size_t errorOffset_ = 0;
};

}  // namespace

Tokenizer::Tokenizer(std::string_view input) : in_(input) {
  if (in_.starts_with(kByteOrderMark)) pos_ = kByteOrderMark.size();
  // Taken after the byte order mark is skipped, so it is 3 with a mark and 0 without. Offsets
  // still count from the first byte of the input.
  declarationOffset_ = pos_;
}

Error Tokenizer::fail(std::string_view reason, std::size_t offset) {
  // The view can be kept without a copy because the reasons are string literals, which outlive the
  // cursor that reported them.
  errorReason_ = reason;
  errorOffset_ = offset;
  // Storing the error is what makes every later call to next return it again.
  error_ = Error::make(std::string(reason) + " at byte " + std::to_string(offset));
  return *error_;
}

Result<Token> Tokenizer::next() {
  if (error_) return *error_;
  const std::size_t start = pos_;
  if (ended_) return Token{TokenKind::End, start, in_.substr(start), {}, false};
  if (pos_ == in_.size()) {
    // The innermost open element is the one reported: for "<a><b>" the name b is at byte 4, so the
    // error points to byte 3.
    if (!open_.empty()) {
      // The name views point into the input just past their '<'.
      const auto tagOffset = static_cast<std::size_t>(open_.back().data() - in_.data()) - 1;
      return fail("element not closed", tagOffset);
    }
    ended_ = true;
    return Token{TokenKind::End, start, in_.substr(start), {}, false};
  }

  Cursor cursor(in_, pos_);
  Token token{TokenKind::Text, start, {}, {}, false};
  bool ok = true;
  if (in_[pos_] != '<') {
    bool blank = true;
    ok = cursor.text(blank);
    // Blank text does not count as content, so line breaks may stand between an XML declaration
    // and a doctype.
    if (!blank) contentSeen_ = true;
  } else if (cursor.startsWith("</")) {
    token.kind = TokenKind::EndTag;
    ok = cursor.endTag(token.name);
    // Nesting is judged only after the tag itself scanned well, so a syntax error in the tag takes
    // precedence.
    if (ok && open_.empty()) return fail("end tag without a start tag", start);
    if (ok && open_.back() != token.name) {
      return fail("end tag does not match the open element", start);
    }
    if (ok) open_.pop_back();
  } else if (cursor.startsWith("<!--")) {
    token.kind = TokenKind::Comment;
    ok = cursor.comment();
  } else if (cursor.startsWith("<![CDATA[")) {
    token.kind = TokenKind::CData;
    ok = cursor.cdata();
    // Even an empty CDATA section counts as content and rules out a later doctype.
    contentSeen_ = true;
  } else if (cursor.startsWith("<!DOCTYPE")) {
    if (doctypeSeen_) return fail("second document type declaration", start);
    if (contentSeen_) return fail("document type declaration after content", start);
    token.kind = TokenKind::Doctype;
    ok = cursor.doctype(token.name);
    doctypeSeen_ = true;
  } else if (cursor.startsWith("<!")) {
    // This branch must stay behind the comment, CDATA and doctype tests, since their delimiters
    // also begin with "<!".
    return fail("'<!' starts no comment, CDATA section or document type declaration", start);
  } else if (cursor.startsWith("<?")) {
    bool isDeclaration = false;
    ok = cursor.processingInstruction(start == declarationOffset_, token.name, isDeclaration);
    token.kind = isDeclaration ? TokenKind::XmlDeclaration : TokenKind::ProcessingInstruction;
  } else {
    token.kind = TokenKind::StartTag;
    ok = cursor.startTag(token.name, token.selfClosing);
    contentSeen_ = true;
    // A self-closing tag is not pushed, because no end tag will come to pop it.
    if (ok && !token.selfClosing) open_.push_back(token.name);
  }
  if (!ok) return fail(cursor.reason(), cursor.errorOffset());
  pos_ = cursor.pos();
  // Each token starts where the one before ended, so the raw views joined in order give back the
  // input after any byte order mark.
  token.raw = in_.substr(start, pos_ - start);
  return token;
}

Status check(std::string_view text) {
  Tokenizer tokenizer(text);
  // The loop ends because each successful token other than End consumes at least one byte.
  for (;;) {
    auto token = tokenizer.next();
    if (!token) return token.error();
    if (token->kind == TokenKind::End) return okStatus();
  }
}

}  // namespace platform::xml
