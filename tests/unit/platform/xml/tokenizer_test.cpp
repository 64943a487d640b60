/*
 * Tests a pull tokenizer that checks XML for well-formedness while it reads: the caller asks for
 * one token at a time until an End token or an error comes. Most tests are tables of inputs with
 * the expected reason and byte offset, run by one shared helper. The rules differ from those for a
 * full XML document: text and several elements may stand at the top level and repeated attributes
 * pass, while entities declared in the document stay undefined. The last tests look at the tokens
 * themselves, at repeated calls after an error and at very deep nesting.
 */
#include "platform/xml/tokenizer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::xml {
namespace {

using namespace std::string_literals;

// One table row. The input is a std::string so that it can hold a NUL byte. The offset counts
// bytes from the start of the input and is compared only when a reason is given.
struct Case {
  std::string name;
  std::string input;
  // Empty when the input is well-formed.
  std::string_view reason;
  std::size_t offset = 0;
};

// Tokenizes all of `input` and compares the outcome with the case.
void expectOutcome(const Case& c) {
  // All rows fail on the same few lines below, so the trace adds the name of the row to the
  // message.
  SCOPED_TRACE(c.name);
  Tokenizer tokenizer(c.input);
  for (;;) {
    auto token = tokenizer.next();
    // The reason is compared for well-formed rows too: there the expected reason is empty, so an
    // unexpected error shows up as a mismatch together with its text.
    if (!token) {
      EXPECT_EQ(tokenizer.errorReason(), c.reason) << token.error().text();
      if (!c.reason.empty()) {
        EXPECT_EQ(tokenizer.errorOffset(), c.offset);
      }
      return;
    }
    // Reaching the end means the whole input was accepted, which is right only for rows without a
    // reason.
    if (token->kind == TokenKind::End) {
      EXPECT_TRUE(c.reason.empty()) << "accepted, expected: " << c.reason;
      return;
    }
  }
}

TEST(XmlTokenizerTest, ElementsNestAndCloseCaseSensitively) {
  // A mismatch is reported at the end tag, an unclosed element at the innermost start tag still
  // open: "<div><p>" gives 5, where "<p>" begins. HTML's void elements get no special treatment,
  // so in "<p>a<br>b</p>" the "<br>" is still open when "</p>" arrives at byte 9. A tag cut off by
  // the end of input is reported at its '<', but an unexpected character inside a tag at the place
  // itself.
  const Case cases[] = {
      {"Empty", "", {}},
      {"TextOnly", "plain text, no markup", {}},
      {"SiblingsAtTopLevel", "<p>a</p> and <p>b</p>", {}},
      {"SelfClosing", "<br/><br />", {}},
      {"Nested", "<ul><li><a>x</a></li><li/></ul>", {}},
      {"NonAsciiName", "<\xC5\xBC\xC3\xB3\xC5\x82w/>", {}},
      {"PrefixesNotChecked", "<a:b:c/><:x/><svg:rect xmlns:svg=\"u\"/>", {}},
      {"SpaceBeforeClose", "<p\n\t>t</p\r\n>", {}},
      {"Unclosed", "<p>text", "element not closed", 0},
      {"EndTagClosesOuterFirst", "<div><p>text</div>", "end tag does not match the open element",
       12},
      {"UnclosedInner", "<div><p>", "element not closed", 5},
      {"VoidElementWithoutSlash", "<p>a<br>b</p>", "end tag does not match the open element", 9},
      {"EndWithoutStart", "</p>", "end tag without a start tag", 0},
      {"EndAfterRootClosed", "<p></p></p>", "end tag without a start tag", 7},
      {"UpperStartLowerEnd", "<P>a</p>", "end tag does not match the open element", 4},
      {"LowerStartUpperEnd", "<p>a</P>", "end tag does not match the open element", 4},
      {"Crossed", "<b><i></b></i>", "end tag does not match the open element", 6},
      {"SpaceAfterLessThan", "< p/>", "'<' starts no tag", 0},
      {"DigitStartsName", "<1p/>", "'<' starts no tag", 0},
      {"MiddleDotStartsName", "<\xC2\xB7p/>", "'<' starts no tag", 0},
      {"StrayLessThan", "a < b", "'<' starts no tag", 2},
      {"LessThanAtEnd", "<p>a</p><", "'<' starts no tag", 8},
      {"UnterminatedStartTag", "<p class=\"x\"", "unterminated start tag", 0},
      {"SlashSpaceGreater", "<p/ >", "expected whitespace, '>' or '/>' in a start tag", 2},
      {"SpaceInEndTag", "<p></ p>", "expected an element name in an end tag", 5},
      {"AttributeInEndTag", "<p></p x=\"1\">", "expected '>' in an end tag", 7},
      {"UnterminatedEndTag", "<p></p", "unterminated end tag", 3},
      {"BadByteInName", "<p\xFF/>", "invalid UTF-8", 2},
  };
  for (const auto& c : cases)
    expectOutcome(c);
}

TEST(XmlTokenizerTest, AttributesNeedQuotedValuesAndSeparatingSpace) {
  // The offset shows what was being looked for. A missing value is reported where '=' should have
  // been, byte 15 in "<input disabled/>", and an unterminated value at its opening quote, since
  // the end of input would say little about the cause. Inside quotes '>' and line feeds are
  // ordinary, but '<' is refused, and '&' must start a reference just as in text.
  const Case cases[] = {
      {"BothQuotes", R"(<p a="1" b='2' c = "3"/>)", {}},
      {"QuoteOfTheOtherKindInside", R"(<p a="it's" b='say "hi"'/>)", {}},
      {"RepeatedNotChecked", R"(<p a="1" a="2"/>)", {}},
      {"GreaterThanAndNewlineInside", "<p a=\"x > y\nz\"/>", {}},
      {"ReferencesInside", "<a href=\"?a=1&amp;b=2&#x26;c\"/>", {}},
      {"Unquoted", "<a href=x>y</a>", "attribute value not quoted", 8},
      {"WithoutValue", "<input disabled/>", "attribute without a value", 15},
      {"WithoutValueAtEnd", "<input disabled>", "attribute without a value", 15},
      {"NoSpaceBetween", R"(<p a="1"b="2"/>)", "expected whitespace, '>' or '/>' in a start tag",
       8},
      {"BadAttributeName", "<p -a=\"1\"/>", "expected an attribute name", 3},
      {"Unterminated", "<p a=\"1/>", "unterminated attribute value", 5},
      {"MismatchedQuotes", "<p a=\"1'/>", "unterminated attribute value", 5},
      {"LessThanInside", "<p a=\"x<y\"/>", "'<' in an attribute value", 7},
      {"StrayAmpersandInside", "<p a=\"x&y\"/>", "'&' starts no reference", 7},
      {"NamedEntityInside", "<p a=\"&nbsp;\"/>", "undefined entity", 6},
      {"ControlCharacterInside", "<p a=\"\x01\"/>", "character not allowed in XML", 6},
  };
  for (const auto& c : cases)
    expectOutcome(c);
}

// Two failures of a named reference are kept apart: "&nbsp;" has the right form but no definition,
// while the '&' in "AT&T" never gets its semicolon and so starts no reference. Names are
// case-sensitive, hence "&AMP;" is undefined.
TEST(XmlTokenizerTest, OnlyPredefinedEntitiesAndCharacterReferences) {
  // A bad reference is reported at its '&', not at the offending digit. RangeEdges walks the
  // borders of the characters XML allows, and the rows after it step just outside them, for
  // example U+FFFD against U+FFFE. The two huge numbers do not fit into 64 bits, so the value must
  // not wrap round into the allowed range while digits are added. In text only the full sequence
  // "]]>" is refused; "]]b" and "] ]>" pass.
  const Case cases[] = {
      {"FivePredefined", "&lt;&gt;&amp;&apos;&quot;", {}},
      {"DecimalAndHex", "&#65;&#x41;&#x4a;&#x4A;&#160;", {}},
      {"LeadingZeros", "&#0000000065;&#x000041;", {}},
      {"RangeEdges", "&#9;&#xA;&#xD;&#x20;&#x7F;&#xD7FF;&#xE000;&#xFFFD;&#x10000;&#x10FFFF;", {}},
      {"Nbsp", "<p>a&nbsp;b</p>", "undefined entity", 4},
      {"UpperCaseName", "&AMP;", "undefined entity", 0},
      {"WithoutSemicolon", "&amp", "'&' starts no reference", 0},
      {"StrayAmpersand", "AT&T", "'&' starts no reference", 2},
      {"AmpersandSpace", "a & b", "'&' starts no reference", 2},
      {"AmpersandAtEnd", "a&", "'&' starts no reference", 1},
      {"Zero", "&#0;", "reference to a character not allowed in XML", 0},
      {"ControlCharacter", "&#8;", "reference to a character not allowed in XML", 0},
      {"VerticalTab", "&#xB;", "reference to a character not allowed in XML", 0},
      {"UnitSeparator", "&#31;", "reference to a character not allowed in XML", 0},
      {"Surrogate", "&#xD800;", "reference to a character not allowed in XML", 0},
      {"NonCharacterFFFE", "&#xFFFE;", "reference to a character not allowed in XML", 0},
      {"BeyondUnicode", "&#x110000;", "reference to a character not allowed in XML", 0},
      {"HugeDecimal", "&#99999999999999999999999999;",
       "reference to a character not allowed in XML", 0},
      {"HugeHex", "&#xFFFFFFFFFFFFFFFF41;", "reference to a character not allowed in XML", 0},
      {"UpperCaseX", "&#X41;", "malformed character reference", 0},
      {"NoDigits", "&#;", "malformed character reference", 0},
      {"NoHexDigits", "&#x;", "malformed character reference", 0},
      {"HexDigitInDecimal", "&#6a;", "malformed character reference", 0},
      {"NumericWithoutSemicolon", "&#65", "malformed character reference", 0},
      {"CdataEndInText", "<p>a]]>b</p>", "']]>' outside a CDATA section", 4},
      {"BracketsInText", "<p>a]]b] ]>c</p>", {}},
  };
  for (const auto& c : cases)
    expectOutcome(c);
}

// Two reasons are told apart. Bytes that form no valid sequence are invalid UTF-8, and so are
// encoded surrogates. Bytes that decode properly to a character XML excludes, such as U+FFFE or
// most control characters, are "not allowed".
TEST(XmlTokenizerTest, CharactersMustBeValidUtf8InXmlRange) {
  // C0 AF is a two-byte form of '/', which fits in one byte, so it is refused as overlong. F4 8F
  // BF BF is U+10FFFF, the last code point, and F4 90 80 80 would be the one after it. Errors
  // point to the first byte of the sequence. The `s` suffix on the Nul row keeps the literal from
  // ending at its NUL. Comments, CDATA sections and processing instructions get the same checks as
  // text.
  const Case cases[] = {
      {"PolishText", "<p>Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85</p>", {}},
      {"FourByte", "<p>\xF0\x9F\x98\x80</p>", {}},
      {"LastScalar", "<p>\xF4\x8F\xBF\xBF</p>", {}},
      {"BeforeSurrogates", "<p>\xED\x9F\xBF</p>", {}},
      {"AfterSurrogates", "<p>\xEE\x80\x80</p>", {}},
      {"ReplacementCharacter", "<p>\xEF\xBF\xBD</p>", {}},
      {"DeleteAndC1Allowed", "<p>\x7F\xC2\x85\xC2\x9F</p>", {}},
      {"TabLineFeedCarriageReturn", "<p>\t\n\r</p>", {}},
      {"Nul", "<p>\0</p>"s, "character not allowed in XML", 3},
      {"StartOfHeading", "<p>\x01</p>", "character not allowed in XML", 3},
      {"VerticalTab", "<p>\x0B</p>", "character not allowed in XML", 3},
      {"FormFeed", "<p>\x0C</p>", "character not allowed in XML", 3},
      {"UnitSeparator", "<p>\x1F</p>", "character not allowed in XML", 3},
      {"NonCharacterFFFE", "<p>\xEF\xBF\xBE</p>", "character not allowed in XML", 3},
      {"NonCharacterFFFF", "<p>\xEF\xBF\xBF</p>", "character not allowed in XML", 3},
      {"OverlongTwoByte", "<p>\xC0\xAF</p>", "invalid UTF-8", 3},
      {"OverlongC1", "<p>\xC1\xBF</p>", "invalid UTF-8", 3},
      {"OverlongThreeByte", "<p>\xE0\x80\xAF</p>", "invalid UTF-8", 3},
      {"OverlongFourByte", "<p>\xF0\x80\x80\xAF</p>", "invalid UTF-8", 3},
      {"HighSurrogate", "<p>\xED\xA0\x80</p>", "invalid UTF-8", 3},
      {"LowSurrogate", "<p>\xED\xBF\xBF</p>", "invalid UTF-8", 3},
      {"BeyondUnicodeF4", "<p>\xF4\x90\x80\x80</p>", "invalid UTF-8", 3},
      {"BeyondUnicodeF5", "<p>\xF5\x80\x80\x80</p>", "invalid UTF-8", 3},
      {"ByteFF", "<p>\xFF</p>", "invalid UTF-8", 3},
      {"LoneContinuation", "<p>\x80</p>", "invalid UTF-8", 3},
      {"TruncatedBeforeMarkup", "<p>\xC3</p>", "invalid UTF-8", 3},
      {"TruncatedThreeByte", "<p>\xE2\x82</p>", "invalid UTF-8", 3},
      {"TruncatedAtEnd", "<p/>\xF0\x9F\x98", "invalid UTF-8", 4},
      {"InComment", "<!--\xFF-->", "invalid UTF-8", 4},
      {"InCdata", "<p><![CDATA[\x01]]></p>", "character not allowed in XML", 12},
      {"InProcessingInstruction", "<?pi \xED\xA0\x80?>", "invalid UTF-8", 5},
      {"ErrorAfterLastElement", "<p>a</p>\x02", "character not allowed in XML", 8},
  };
  for (const auto& c : cases)
    expectOutcome(c);
}

// Markup and references have no meaning inside these three constructs, so "&nbsp;" passes in a
// comment or a CDATA section although it is undefined in text.
TEST(XmlTokenizerTest, CommentsCdataAndProcessingInstructions) {
  const Case cases[] = {
      {"Comment", "<!-- a - b --><p/>", {}},
      {"EmptyComment", "<!----><p/>", {}},
      {"MarkupInComment", "<!-- <p> &nbsp; -->", {}},
      {"Cdata", "<p><![CDATA[<b>&nbsp; ]] ]]></p>", {}},
      {"CdataAtTopLevel", "<![CDATA[x]]><p/>", {}},
      {"CdataEndingInBracket", "<p><![CDATA[]]]></p>", {}},
      {"ProcessingInstruction", "<?php echo 1; ?><p/>", {}},
      {"ProcessingInstructionWithoutData", "<?target?>", {}},
      {"TargetStartingWithXml", "<?xml-stylesheet href=\"a.css\"?><p/>", {}},
      {"DoubleHyphen", "<!-- a -- b -->", "'--' inside a comment", 7},
      {"ThreeHyphensAtEnd", "<!-- a --->", "'--' inside a comment", 7},
      {"UnterminatedComment", "<!-- a", "unterminated comment", 0},
      {"CommentCutAfterHyphens", "<!-- a --", "unterminated comment", 0},
      {"ShortComment", "<!--->", "unterminated comment", 0},
      {"UnterminatedCdata", "<p><![CDATA[x]]</p>", "unterminated CDATA section", 3},
      {"LowerCaseCdata", "<p><![cdata[x]]></p>",
       "'<!' starts no comment, CDATA section or document type declaration", 3},
      {"BangAlone", "<!>", "'<!' starts no comment, CDATA section or document type declaration", 0},
      {"NoTarget", "<?\?>", "expected a processing instruction target", 2},
      {"NoSpaceAfterTarget", "<?pi\"x\"?>", "expected whitespace or '?>' after the target", 4},
      {"UnterminatedProcessingInstruction", "<?pi x", "unterminated processing instruction", 0},
      {"ReservedTarget", "<?XML version=\"1.0\"?>", "reserved processing instruction target", 0},
      {"ReservedTargetMixedCase", "<p><?Xml x?></p>", "reserved processing instruction target", 3},
  };
  for (const auto& c : cases)
    expectOutcome(c);
}

TEST(XmlTokenizerTest, XmlDeclarationOnlyAtStartWithVersionOneAndUtf8) {
  // The parts must come in the order version, encoding, standalone, and the version may be left
  // out. After an encoding, a version is therefore malformed, reported at byte 23 where its name
  // starts. A wrong version or encoding has its own reason, while a wrong standalone value gets
  // the general one. The declaration must come first: a byte order mark may precede it, but a
  // single space already makes it misplaced.
  const Case cases[] = {
      {"VersionOnly", "<?xml version=\"1.0\"?><p/>", {}},
      {"AllThree", "<?xml version='1.0' encoding='utf-8' standalone='yes'?><p/>", {}},
      {"EncodingUpperCase", R"(<?xml version="1.0" encoding="UTF-8"?><p/>)", {}},
      {"EncodingMixedCase", R"(<?xml version="1.0" encoding="Utf-8" standalone="no"?>)", {}},
      {"SpacesAroundEquals", "<?xml version = \"1.0\" ?><p/>", {}},
      {"VersionLeftOut", "<?xml encoding=\"UTF-8\"?><p/>", {}},
      {"AfterByteOrderMark", "\xEF\xBB\xBF<?xml version=\"1.0\"?><p/>", {}},
      {"Version11", "<?xml version=\"1.1\"?><p/>", "XML version is not 1.0", 6},
      {"Version2", "<?xml version=\"2.0\"?>", "XML version is not 1.0", 6},
      {"Latin1", R"(<?xml version="1.0" encoding="ISO-8859-1"?>)", "encoding is not UTF-8", 20},
      {"Utf16", R"(<?xml version="1.0" encoding="UTF-16"?>)", "encoding is not UTF-8", 20},
      {"OutOfOrder", R"(<?xml encoding="UTF-8" version="1.0"?>)", "malformed XML declaration", 23},
      {"Repeated", R"(<?xml version="1.0" version="1.0"?>)", "malformed XML declaration", 20},
      {"UnknownPseudoAttribute", R"(<?xml version="1.0" lang="pl"?>)", "malformed XML declaration",
       20},
      {"BadStandalone", R"(<?xml version="1.0" standalone="maybe"?>)", "malformed XML declaration",
       20},
      {"UnquotedVersion", "<?xml version=1.0?>", "expected a quoted literal", 14},
      {"NoSpaceBetween", R"(<?xml version="1.0"encoding="UTF-8"?>)", "malformed XML declaration",
       19},
      {"Unterminated", "<?xml version=\"1.0\"", "unterminated XML declaration", 0},
      {"AfterSpace", " <?xml version=\"1.0\"?><p/>", "XML declaration not at the start", 1},
      {"AfterElement", "<p/><?xml version=\"1.0\"?>", "XML declaration not at the start", 4},
      {"Twice", R"(<?xml version="1.0"?><?xml version="1.0"?>)", "XML declaration not at the start",
       21},
      {"InsideElement", "<p><?xml version=\"1.0\"?></p>", "XML declaration not at the start", 3},
  };
  for (const auto& c : cases)
    expectOutcome(c);
}

// Comments, white space and an XML declaration may come before the document type declaration; text
// or an element may not.
TEST(XmlTokenizerTest, DoctypeOnceBeforeContent) {
  // In the internal subset a ']' or '>' inside a quoted literal, a comment or a processing
  // instruction must not end anything, which InternalSubset checks with "x>y]", "c ]" and "]>".
  // Anything left open is reported at byte 0, where the declaration starts. Entity declarations
  // are checked for form but not remembered: the last row declares nbsp and still fails at byte
  // 41, where it is used.
  const Case cases[] = {
      {"Html5", "<!DOCTYPE html><html/>", {}},
      {"Xhtml",
       "<?xml version=\"1.0\"?>\n<!-- c -->\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 "
       "Strict//EN\" 'http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd'>\n<html/>",
       {}},
      {"System", "<!DOCTYPE r SYSTEM \"r.dtd\"><r/>", {}},
      {"InternalSubset",
       "<!DOCTYPE r [\n  <!ELEMENT r (#PCDATA|b)*>\n  <!ATTLIST r a CDATA \"x>y]\">\n"
       "  <!ENTITY e '<b>]</b>'>\n  <!NOTATION n SYSTEM \"n\">\n  <!-- c ] -->\n"
       "  <?pi ]>?>\n  %pe;\n]>\n<r/>",
       {}},
      {"SubsetWithoutSpace", "<!DOCTYPE r[]><r/>", {}},
      {"AfterContent", "<p/><!DOCTYPE p>", "document type declaration after content", 4},
      {"AfterText", "text<!DOCTYPE p>", "document type declaration after content", 4},
      {"Twice", "<!DOCTYPE a><!DOCTYPE a>", "second document type declaration", 12},
      {"NoName", "<!DOCTYPE>", "expected whitespace after '<!DOCTYPE'", 9},
      {"LowerCaseKeyword", "<!doctype html>",
       "'<!' starts no comment, CDATA section or document type declaration", 0},
      {"Unterminated", "<!DOCTYPE html", "unterminated document type declaration", 0},
      {"SystemWithoutLiteral", "<!DOCTYPE html SYSTEM>",
       "expected whitespace in the external identifier", 21},
      {"PublicWithoutSystemLiteral", "<!DOCTYPE html PUBLIC \"a\">",
       "expected whitespace before the system literal", 25},
      {"BadPublicIdCharacter", R"(<!DOCTYPE html PUBLIC "{" "x">)",
       "character not allowed in a public identifier", 23},
      {"JunkAfterName", "<!DOCTYPE html junk>", "malformed document type declaration", 15},
      {"UnknownDeclaration", "<!DOCTYPE r [<!FOO r>]><r/>", "unknown markup declaration", 13},
      {"JunkInSubset", "<!DOCTYPE r [junk]><r/>", "malformed internal subset", 13},
      {"LessThanInDeclaration", "<!DOCTYPE r [<!ELEMENT r <b>]>", "'<' inside a markup declaration",
       25},
      {"BadParameterEntity", "<!DOCTYPE r [ %pe ]>", "malformed parameter-entity reference", 14},
      {"UnterminatedSubset", "<!DOCTYPE r [<!ELEMENT r ANY>",
       "unterminated document type declaration", 0},
      {"XmlDeclarationInSubset", "<!DOCTYPE r [<?xml version=\"1.0\"?>]>",
       "XML declaration not at the start", 13},
      {"DeclaredEntityStillRefused", "<!DOCTYPE r [<!ENTITY nbsp \"&#160;\">]><r>&nbsp;</r>",
       "undefined entity", 41},
  };
  for (const auto& c : cases)
    expectOutcome(c);
}

// Tokens must lie end to end, so that joining their raw text gives back the input after the byte
// order mark.
TEST(XmlTokenizerTest, ReportsTokensThatTileTheInput) {
  const std::string input =
      "\xEF\xBB\xBF<?xml version=\"1.0\"?><!DOCTYPE p><!--c--><p class=\"x\">a&amp;b<br/>"
      "<![CDATA[z]]></p><?pi d?>tail";
  struct Expected {
    TokenKind kind;
    std::string_view raw;
    std::string_view name;
    bool selfClosing;
  };
  // References stay undecoded in the raw text and do not split it: "a&amp;b" is one token. "<br/>"
  // yields a single start tag marked as self-closing, with no end tag after it.
  const std::vector<Expected> expected = {
      {TokenKind::XmlDeclaration, "<?xml version=\"1.0\"?>", "xml", false},
      {TokenKind::Doctype, "<!DOCTYPE p>", "p", false},
      {TokenKind::Comment, "<!--c-->", "", false},
      {TokenKind::StartTag, "<p class=\"x\">", "p", false},
      {TokenKind::Text, "a&amp;b", "", false},
      {TokenKind::StartTag, "<br/>", "br", true},
      {TokenKind::CData, "<![CDATA[z]]>", "", false},
      {TokenKind::EndTag, "</p>", "p", false},
      {TokenKind::ProcessingInstruction, "<?pi d?>", "pi", false},
      {TokenKind::Text, "tail", "", false},
      {TokenKind::End, "", "", false},
  };
  Tokenizer tokenizer(input);
  std::size_t offset = 3;  // the byte order mark is no token
  for (const auto& e : expected) {
    auto token = tokenizer.next();
    ASSERT_TRUE(token.ok()) << token.error().text();
    EXPECT_EQ(token->kind, e.kind);
    EXPECT_EQ(token->raw, e.raw);
    EXPECT_EQ(token->name, e.name);
    EXPECT_EQ(token->selfClosing, e.selfClosing);
    EXPECT_EQ(token->offset, offset);
    // Comparing addresses, not just text, shows that raw is a view into the input and no copy, so
    // the input has to outlive the tokens.
    EXPECT_EQ(token->raw.data(), input.data() + offset);
    offset += token->raw.size();
  }
  // The last offset equals the input size only if no byte was left out between tokens or at the
  // end.
  EXPECT_EQ(offset, input.size());
  // Asking again after the end is allowed and gives End once more.
  auto again = tokenizer.next();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->kind, TokenKind::End);
}

TEST(XmlTokenizerTest, ErrorNamesReasonAndOffsetAndSticks) {
  Tokenizer tokenizer("<p>a&nbsp;b</p>");
  ASSERT_TRUE(tokenizer.next().ok());
  // The text before the bad reference is not handed out first: the call that meets the error
  // returns no token for "a".
  const auto first = tokenizer.next();
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().text(), "undefined entity at byte 4");
  // After an error the tokenizer does not resume behind it; a further call returns an equal error.
  const auto second = tokenizer.next();
  ASSERT_FALSE(second.ok());
  EXPECT_TRUE(second.error() == first.error());

  // The one-call form reports the same text as the token loop.
  const Status status = check("<p>a&nbsp;b</p>");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().text(), "undefined entity at byte 4");
  EXPECT_TRUE(check("<p>a&#160;b</p>").ok());
}

// Real input may nest far deeper than a call stack allows, so open elements must be tracked
// without one call per level.
TEST(XmlTokenizerTest, DeepNestingNeedsNoRecursion) {
  constexpr std::size_t kDepth = 100'000;
  std::string open;
  std::string close;
  for (std::size_t i = 0; i < kDepth; ++i)
    open += "<d>";
  for (std::size_t i = 0; i < kDepth; ++i)
    close += "</d>";

  EXPECT_TRUE(check(open + "x" + close).ok());

  // Dropping the first four characters removes one "</d>", which leaves 99,999 end tags for
  // 100,000 start tags. The outermost element stays open, hence offset 0 below.
  const std::string oneCloseShort = open + close.substr(4);
  Tokenizer unclosed(oneCloseShort);
  // Starts as success, so reaching End without an error leaves it so and fails the assertion after
  // the loop.
  Status status = okStatus();
  for (;;) {
    auto token = unclosed.next();
    if (!token) {
      status = token.error();
      break;
    }
    if (token->kind == TokenKind::End) break;
  }
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(unclosed.errorReason(), "element not closed");
  EXPECT_EQ(unclosed.errorOffset(), 0u);

  // The wrong end tag comes at full depth, right after the last start tag, at byte 300,000
  // (100,000 tags of three bytes).
  const std::string crossed = open + "</e>" + close;
  const Status mismatch = check(crossed);
  ASSERT_FALSE(mismatch.ok());
  EXPECT_EQ(mismatch.error().text(),
            "end tag does not match the open element at byte " + std::to_string(open.size()));
}

}  // namespace
}  // namespace platform::xml
