#include "app/templates/layout/base.hpp"

#include <gtest/gtest.h>

#include "tests/unit/app/templates/mail_test_support.hpp"

namespace layout {
namespace {

TEST(HtmlEscape, ReplacesTheFiveSpecialCharactersOnly) {
  EXPECT_EQ(htmlEscape(R"(Tom & "Jerry" <o'k> é/%#;)"),
            "Tom &amp; &#34;Jerry&#34; &lt;o&#39;k&gt; é/%#;");
  EXPECT_EQ(htmlEscape("&amp;"), "&amp;amp;");
  EXPECT_EQ(htmlEscape(""), "");
}

TEST(SafeURL, KeepsAllowedSchemesAndSchemelessLinks) {
  struct Case {
    const char* url;
    std::string want;
  };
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

TEST(Base, WritesHeadStyleAndBodyAroundTheContent) {
  EXPECT_EQ(Base("Tom & <Jerry>", "<p>as is & unescaped</p>"),
            mailtest::expectedHead("Tom &amp; &lt;Jerry&gt;") + "<p>as is & unescaped</p>" +
                mailtest::kExpectedTail);
}

TEST(Frame, NestsHeaderBodyAndFooterWithoutWhiteSpace) {
  EXPECT_EQ(Frame("A & B", "<p>b</p>", "&copy; f"),
            "<div class=\"container\"><div class=\"email-wrapper\"><div class=\"email-header\">"
            "<h1>A &amp; B</h1></div><div class=\"email-body\"><p>b</p></div>"
            "<div class=\"email-footer\"><p>&copy; f</p></div></div></div>");
}

TEST(Button, SanitisesTheTargetAndEscapesTheText) {
  EXPECT_EQ(Button("https://x.example/?a=1&b=2", "Go <now>"),
            "<div style=\"text-align: center;\"><a href=\"https://x.example/?a=1&amp;b=2\" "
            "class=\"button\">Go &lt;now&gt;</a></div>");
  EXPECT_EQ(Button("javascript:alert(1)", "x"),
            std::string("<div style=\"text-align: center;\"><a href=\"") + mailtest::kInert +
                "\" class=\"button\">x</a></div>");
}

}  // namespace
}  // namespace layout
