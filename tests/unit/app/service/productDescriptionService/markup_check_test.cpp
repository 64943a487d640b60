/*
 * Checks how a refusal of product markup is reported to a person. placeOf turns a byte offset into
 * a line and column counted from 1, and findMarkupProblem splits a refusal into its reason and,
 * where there is one, such a place. Both are driven by tables of texts.
 */
#include "app/service/productDescriptionService/markup_check.hpp"

#include <gtest/gtest.h>

#include <string>

namespace productDescriptionService {
namespace {

struct PlaceCase {
  std::string text;
  std::size_t offset;
  std::size_t line;
  std::size_t column;
};

class PlaceOf : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceOf, CountsLinesAndCharacters) {
  const auto& c = GetParam();
  const TextPlace place = placeOf(c.text, c.offset);
  EXPECT_EQ(place.Line, c.line);
  EXPECT_EQ(place.Column, c.column);
}

INSTANTIATE_TEST_SUITE_P(Texts, PlaceOf,
                         ::testing::Values(PlaceCase{"<p>", 0, 1, 1}, PlaceCase{"<p>x", 3, 1, 4},
                                           PlaceCase{"<p>\n<b>", 4, 2, 1},
                                           PlaceCase{"<p>\r\n<b>", 5, 2, 1},
                                           PlaceCase{"a\r\nb", 1, 1, 2},
                                           // Two bytes, one character: "ż" is 0xC5 0xBC.
                                           PlaceCase{"<p>\xc5\xbc<", 5, 1, 5},
                                           // Past the end counts as the end.
                                           PlaceCase{"ab\nc", 99, 2, 2}));

struct FindingCase {
  std::string text;
  bool refused;
  std::string reason;
  std::optional<std::size_t> line;
  std::optional<std::size_t> column;
};

class FindMarkupProblem : public ::testing::TestWithParam<FindingCase> {};

TEST_P(FindMarkupProblem, SplitsTheRefusalIntoReasonAndPlace) {
  const auto& c = GetParam();
  const auto finding = findMarkupProblem(c.text, MarkupPolicy{});
  ASSERT_EQ(finding.has_value(), c.refused);
  if (!finding) return;
  EXPECT_EQ(finding->Reason, c.reason);
  // Together with the return below, this guarantees that the expected line and column are set
  // before they are dereferenced.
  ASSERT_EQ(finding->Place.has_value(), c.line.has_value());
  if (!finding->Place) return;
  EXPECT_EQ(finding->Place->Line, *c.line);
  EXPECT_EQ(finding->Place->Column, *c.column);
}

INSTANTIATE_TEST_SUITE_P(Texts, FindMarkupProblem,
                         ::testing::Values(FindingCase{"<p>fine</p>", false, "", {}, {}},
                                           FindingCase{"plain text", true, "no element", {}, {}},
                                           FindingCase{"<p>one</p>\n<p>two <script>x</script></p>",
                                                       true, "<script> element", 2, 8},
                                           FindingCase{"<p>\n  <a onclick=\"x\">y</a></p>", true,
                                                       "event-handler attribute onclick", 2, 3}));

}  // namespace
}  // namespace productDescriptionService
