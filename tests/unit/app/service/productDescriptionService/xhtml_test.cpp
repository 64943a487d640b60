/*
 * Checks the test that decides whether a text counts as an XHTML fragment. A text passes when it
 * is well-formed XML, apart from needing no single root, and holds at least one real element.
 */
#include "app/service/productDescriptionService/xhtml.hpp"

#include <gtest/gtest.h>

#include <string>

namespace productDescriptionService {
namespace {

TEST(IsValidXHTMLTest, NeedsAWellFormedFragmentWithAnElement) {
  struct Case {
    std::string name, text;
    bool valid;
  };
  // Markup that is escaped, commented out or inside CDATA is no element. The named entity for a
  // non-breaking space fails because XML itself defines only five names, while the numeric
  // reference 160 passes. In PolishText the letter b is written as \x62, since a plain b after
  // \x99 would be read as another hex digit. In InvalidUtf8, C3 opens a two-byte character but 28
  // cannot continue one.
  const Case cases[] = {
      {"Empty", "", false},
      {"PlainSentence", "A sturdy oak table for six.", false},
      {"EscapedMarkupIsText", "&lt;p&gt;Table&lt;/p&gt;", false},
      {"OnlyComment", "<!-- to be written -->", false},
      {"OnlyDeclarationAndDoctype", "<?xml version=\"1.0\"?><!DOCTYPE p>", false},
      {"TagInsideCdataIsNoElement", "<![CDATA[<p>Table</p>]]>", false},
      {"Paragraph", "<p>Table</p>", true},
      {"TwoSiblingParagraphs", "<p>Oak.</p><p>Seats six.</p>", true},
      {"TextAroundElement", "Solid <strong>oak</strong>, oiled.", true},
      {"LineBreakWithoutSlash", "<p>Oak<br>table</p>", false},
      {"LineBreakSelfClosing", "<p>Oak<br/>table</p>", true},
      {"LoneSelfClosingTagCounts", "<hr/>", true},
      {"NamedEntityNbsp", "<p>120&nbsp;cm</p>", false},
      {"NumericReference160", "<p>120&#160;cm</p>", true},
      {"UpperCaseStartLowerCaseEnd", "<P>Oak</p>", false},
      {"UnquotedAttribute", "<a href=/oak>Oak</a>", false},
      {"QuotedAttribute", "<a href=\"/oak\" title='Oak'>Oak</a>", true},
      {"Unclosed", "<p>Oak table", false},
      {"StrayAmpersand", "<p>Oak & pine</p>", false},
      {"PolishText", "<p>St\xC3\xB3\xC5\x82 d\xC4\x99\x62owy</p>", true},
      {"InvalidUtf8", "<p>St\xC3\x28</p>", false},
      {"ControlCharacterAfterElement", "<p>Oak</p>\x07", false},
      {"Utf16Declaration", R"(<?xml version="1.0" encoding="UTF-16"?><p>Oak</p>)", false},
      {"Utf8DeclarationAndDoctype",
       "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE html>\n<p>Oak</p>", true},
      {"ShopDescription",
       "<h2>Oak table</h2>\n<p>Made of <em>solid</em> oak &amp; finished with oil.</p>\n"
       "<ul>\n  <li>Length: 180&#160;cm</li>\n  <li>Seats: 6</li>\n</ul>\n"
       "<p><a href=\"https://shop.example/care?lang=en&amp;page=2\" target=\"_blank\">Care "
       "guide</a></p>",
       true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isValidXHTML(c.text), c.valid) << c.name;
  }
}

}  // namespace
}  // namespace productDescriptionService
