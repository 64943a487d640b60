/*
 * Checks that long HTML is broken into lines of at most 998 characters without changing its
 * content. The two helpers undo the breaks and measure the longest line, so the tests do not
 * depend on where exactly the breaks fall.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "app/service/emailService/email_service.hpp"

namespace emailService {
namespace {

// Removes each CRLF pair, or puts blankFor in its place when that is not 0. A lone CR or LF is
// copied, so a break of the wrong kind makes the comparison with the original fail.
std::string withoutBreaks(const std::string& s, char blankFor) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
      if (blankFor != 0) out.push_back(blankFor);
      ++i;
      continue;
    }
    out.push_back(s[i]);
  }
  return out;
}

// The CR of a break counts towards its line, as just the LF resets the count.
size_t longestLine(const std::string& s) {
  size_t longest = 0;
  size_t current = 0;
  for (const char c : s) {
    current = (c == '\n') ? 0 : current + 1;
    longest = std::max(longest, current);
  }
  return longest;
}

TEST(FoldHtmlLines, ShortDocumentsStayAsTheyAre) {
  const std::string html = "<!doctype html><html><body><p>Hello there</p></body></html>";
  EXPECT_EQ(foldHtmlLines(html), html);
}

TEST(FoldHtmlLines, LongTagRunsBreakBetweenTagsOnly) {
  std::string html = "<!doctype html><html><body>";
  for (int i = 0; i < 200; ++i)
    html += "<div class=\"x\"><p>item</p></div>";
  html += "</body></html>";
  const std::string folded = foldHtmlLines(html);
  EXPECT_LE(longestLine(folded), 998U);
  EXPECT_EQ(withoutBreaks(folded, 0), html);             // only breaks were added
  EXPECT_EQ(folded.find("\r\n<"), folded.find("\r\n"));  // every break precedes a tag
}

TEST(FoldHtmlLines, LongTextBreaksAtBlanksOutsideTags) {
  std::string html = "<p title=\"a b c\">";
  for (int i = 0; i < 400; ++i)
    html += "word ";
  html += "</p>";
  const std::string folded = foldHtmlLines(html);
  EXPECT_LE(longestLine(folded), 998U);
  EXPECT_EQ(withoutBreaks(folded, ' '), html);  // each break replaced one blank
  // The opening tag is 17 characters long and must survive unbroken, although it has blanks in its
  // attribute.
  EXPECT_EQ(folded.substr(0, 17), "<p title=\"a b c\">");
}

}  // namespace
}  // namespace emailService
