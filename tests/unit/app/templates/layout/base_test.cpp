/*
 * Checks the HTML pieces a mail is put together from: text escaping, the filter for link targets,
 * the document shell, the framed heading, body and footer, and the small button and paragraph
 * fragments. Titles, headings, labels and paragraph texts go in as plain text and must come out
 * escaped, while content, body and footer are already markup and must come out unchanged. Larger
 * results are cut into parts with the mailtest helpers, so a check names the part it is about.
 */
#include "app/templates/layout/base.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/unit/support/mail_fixture.hpp"

namespace layout {
namespace {

TEST(HtmlEscape, ReplacesTheFiveSpecialCharactersOnly) {
  // Quotes become the numeric forms &#34; and &#39;, while the slash, percent sign, hash,
  // semicolon and é pass through.
  EXPECT_EQ(htmlEscape(R"(Tom & "Jerry" <o'k> é/%#;)"),
            "Tom &amp; &#34;Jerry&#34; &lt;o&#39;k&gt; é/%#;");
  // An ampersand is escaped even when it already starts an entity, so a text must be escaped
  // exactly once.
  EXPECT_EQ(htmlEscape("&amp;"), "&amp;amp;");
  EXPECT_EQ(htmlEscape(""), "");
}

TEST(SafeURL, KeepsAllowedSchemesAndSchemelessLinks) {
  struct Case {
    const char* url;
    std::string want;
  };
  // The scheme is matched without regard to case but kept as written. A colon after a slash does
  // not end a scheme, so "a/b:c" stays, while ":no-scheme" has an empty scheme and is replaced. A
  // link that is kept is still HTML-escaped, which turns & into &amp;.
  const Case cases[] = {
      {"http://shop.example/a?b=1&c=2", "http://shop.example/a?b=1&amp;c=2"},
      {"HTTPS://shop.example/", "HTTPS://shop.example/"},
      {"https://shop.example/x", "https://shop.example/x"},
      {"mailto:ann@example.com", "mailto:ann@example.com"},
      {"Tel:+48123", "Tel:+48123"},
      {"ftp://files.example", "ftp://files.example"},
      {"FTPS://files.example", "FTPS://files.example"},
      {"javascript:alert(1)", mailtest::kInert},
      {"JAVASCRIPT:alert(1)", mailtest::kInert},
      {"data:text/html,<b>x</b>", mailtest::kInert},
      {"vbscript:x", mailtest::kInert},
      // A host and port look like a scheme, so a base URL without one gives no usable link.
      {"localhost:5173/x", mailtest::kInert},
      {":no-scheme", mailtest::kInert},
      {"httpx://shop.example", mailtest::kInert},
      {"/relative:path", "/relative:path"},
      {"a/b:c", "a/b:c"},
      {"no-colon", "no-colon"},
      {"?q=\"x\"&y", "?q=&#34;x&#34;&amp;y"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(safeURL(c.url), c.want) << c.url;
}

TEST(Base, MakesOneUtf8DocumentWithTheEscapedTitleAStyleSheetAndTheContentAsIs) {
  const std::string content = "<p>as is & unescaped</p>";
  const std::string doc = Base("Tom & <Jerry>", content);
  EXPECT_TRUE(doc.starts_with("<!doctype html><html><head>")) << doc;
  EXPECT_TRUE(doc.ends_with("</body></html>")) << doc;
  const auto head = mailtest::between(doc, "<head>", "</head>");
  ASSERT_TRUE(head);
  EXPECT_NE(head->find("<meta charset=\"utf-8\">"), std::string::npos);
  // Phones show the mail at their own width rather than as a shrunken desktop page.
  EXPECT_NE(
      head->find("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">"),
      std::string::npos);
  EXPECT_EQ(mailtest::title(*head), "Tom &amp; &lt;Jerry&gt;");
  const auto style = mailtest::between(*head, "<style>", "</style>");
  ASSERT_TRUE(style);
  EXPECT_NE(style->find(".button{"), std::string::npos);
  // One verbatim occurrence, placed after the body tag, shows that the content was neither escaped
  // nor repeated.
  EXPECT_EQ(mailtest::occurrences(doc, content), 1u);
  EXPECT_GT(doc.find(content), doc.find("<body"));
}

TEST(Frame, HeadingEscapedBodyAndFooterMarkupAsTheyAreInThatOrder) {
  const std::string frame = Frame("A & B", "<p>b</p>", "&copy; f");
  EXPECT_EQ(mailtest::heading(frame), "A &amp; B");
  EXPECT_EQ(mailtest::between(frame, "<div class=\"email-body\">", "</div>"), "<p>b</p>");
  // Had Frame escaped the footer, the entity would come back as &amp;copy;.
  EXPECT_EQ(mailtest::footer(frame), "&copy; f");
  EXPECT_LT(frame.find("email-header"), frame.find("email-body"));
  EXPECT_LT(frame.find("email-body"), frame.find("email-footer"));
}

TEST(Button, TargetGoesThroughSafeURLAndTheTextIsEscaped) {
  const std::string button = Button("https://x.example/?a=1&b=2", "Go <now>");
  EXPECT_EQ(mailtest::buttonHref(button), "https://x.example/?a=1&amp;b=2");
  EXPECT_EQ(mailtest::buttonText(button), "Go &lt;now&gt;");
  EXPECT_EQ(mailtest::buttonHref(Button("javascript:alert(1)", "x")), mailtest::kInert);
}

TEST(Paragraph, HoldsTheEscapedText) {
  EXPECT_EQ(Paragraph("1 < 2 & \"3\""), "<p>1 &lt; 2 &amp; &#34;3&#34;</p>");
}

}  // namespace
}  // namespace layout
