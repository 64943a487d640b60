#include "platform/mysql/like.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace platform::mysql {
namespace {

using namespace std::string_literals;

TEST(LikeContainsPattern, WildcardsAndTheEscapeMatchOnlyThemselves) {
  const struct {
    std::string text;
    std::string pattern;
  } cases[] = {
      {"", "%%"},
      {"Kubek", "%Kubek%"},
      {"100%", "%100!%%"},
      {"a_b", "%a!_b%"},
      {"wow!", "%wow!!%"},
      {"!%_", "%!!!%!_%"},
      // The backslash is no escape here: it stays one ordinary character.
      {R"(C:\tmp)", R"(%C:\tmp%)"},
      {"'; --", "%'; --%"},  // quotes travel as a parameter, never in the statement
      {"50% off_", "%50!% off!_%"},
      {"a!b\\c", "%a!!b\\c%"},
      {"żółw 😀", "%żółw 😀%"},
      {"Żółw\0x"s, "%Żółw\0x%"s},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(likeContainsPattern(c.text), c.pattern) << c.text;
  }
}

}  // namespace
}  // namespace platform::mysql
