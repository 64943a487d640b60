/*
 * Checks how findTooLongText compares updated texts with per-field limits and reports the first
 * one that is too long. A limit holds a maximum of characters and, optionally, a maximum of bytes.
 */
#include "app/service/productDescriptionService/field_limits.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace productDescriptionService {
namespace {

TEST(FindTooLongText, CountsCodePointsAndTheBytesOfTextColumns) {
  const FieldLimits limits{{"name", {4, std::nullopt}}, {"description", {10, 6}}};
  struct Case {
    const char* name;
    Updates updates;
    std::optional<TooLongText> found;
  };
  // Four "ł" are 4 code points, within 10, but 8 bytes, over 6, so the byte limit is reported with
  // InBytes set. Eleven ASCII letters break both limits of description, and the character limit is
  // the one reported.
  const Case cases[] = {
      {"at the limit", {{"name", "abcd"}}, std::nullopt},
      {"one character over", {{"name", "abcde"}}, TooLongText{"name", 5, 4, false}},
      {"two-byte letters count once", {{"name", "łóżź"}}, std::nullopt},
      {"four-byte emoji count once",
       {{"name", "🧦🧦🧦🧦🧦"}},
       TooLongText{"name", 5, 4, false}},
      {"a text column's bytes", {{"description", "łłłł"}}, TooLongText{"description", 8, 6, true}},
      {"a text column's characters come first",
       {{"description", "abcdefghijk"}},
       TooLongText{"description", 11, 10, false}},
      {"fields without a limit are not checked", {{"usage", std::string(100, 'x')}}, std::nullopt},
      {"the first in name order",
       {{"name", "abcdef"}, {"description", "abcdefghijk"}},
       TooLongText{"description", 11, 10, false}},
      {"empty texts", {{"name", ""}, {"description", ""}}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto found = findTooLongText(c.updates, limits);
    ASSERT_EQ(found.has_value(), c.found.has_value()) << c.name;
    // Both sides are empty here, since the assertion above made them agree; going on would
    // dereference an empty optional.
    if (!found) continue;
    EXPECT_EQ(found->Field, c.found->Field) << c.name;
    EXPECT_EQ(found->Length, c.found->Length) << c.name;
    EXPECT_EQ(found->Limit, c.found->Limit) << c.name;
    EXPECT_EQ(found->InBytes, c.found->InBytes) << c.name;
  }
}

}  // namespace
}  // namespace productDescriptionService
