/*
 * Runs formatText over a table of formats, text parameters and expected results. The output
 * follows Go's fmt conventions for string arguments: a missing, surplus or unknown verb does not
 * fail the call but leaves a %! note in the text.
 */
#include "app/utils/i18n/format.hpp"

#include <gtest/gtest.h>

namespace i18n {
namespace {

struct FormatCase {
  const char* name;
  std::string format;
  // Parameters are text even for %d, so "3" is printed as it stands.
  std::vector<std::string> params;
  std::string want;
};

class FormatText : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatText, FormatsLikeGoWithTextArguments) {
  const auto& c = GetParam();
  EXPECT_EQ(formatText(c.format, c.params), c.want);
}

// In "x%-08.3" the flags, width and precision run to the end without a verb, which gives
// %!(NOVERB); the parameter "p" is then still unused and is reported as EXTRA. A verb is a whole
// UTF-8 character, so é is not split. Each name becomes part of a test name and must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatText,
    testing::Values(
        FormatCase{"PlainTextUnchanged", "hello, world", {}, "hello, world"},
        FormatCase{"EmptyText", "", {}, ""},
        FormatCase{"DoublePercentWithoutParams", "100%% sure", {}, "100% sure"},
        FormatCase{"VerbsTakeParamsInOrder",
                   "%s has %d items (%v, %q)",
                   {"cart", "3", "a", "b"},
                   "cart has 3 items (a, b)"},
        FormatCase{"StraySWithoutParams", "welcome %s", {}, "welcome %!s(MISSING)"},
        FormatCase{"SecondVerbMissing", "%v and %v", {"one"}, "one and %!v(MISSING)"},
        FormatCase{"ExtraParams", "hi %s", {"a", "b", "c"}, "hi a%!(EXTRA string=b, string=c)"},
        FormatCase{"ParamsWithoutVerbs", "plain", {"x"}, "plain%!(EXTRA string=x)"},
        FormatCase{"LoneTrailingPercent", "50%", {}, "50%!(NOVERB)"},
        FormatCase{"TrailingFlagsWithoutVerb", "x%-08.3", {"p"}, "x%!(NOVERB)%!(EXTRA string=p)"},
        FormatCase{"FlagsWidthPrecisionIgnored", "[%-10s|%+05.2v|%#d]", {"a", "b", "c"}, "[a|b|c]"},
        FormatCase{"UnknownVerbWithParam", "%x!", {"ab"}, "%!x(string=ab)!"},
        FormatCase{"UnknownVerbWithoutParam", "%f", {}, "%!f(MISSING)"},
        FormatCase{"PercentDoesNotConsumeParam", "%%%s", {"v"}, "%v"},
        FormatCase{"ParamTextNotReinterpreted", "%s", {"%s%%"}, "%s%%"},
        FormatCase{"MultibyteVerbKeptWhole", "%\xC3\xA9", {}, "%!\xC3\xA9(MISSING)"},
        FormatCase{"TruncatedMultibyteVerbAtEnd", "%\xE2\x82", {}, "%!\xE2\x82(MISSING)"},
        FormatCase{"InvalidByteAsVerb", "%\xFF", {"z"}, "%!\xFF(string=z)"}),
    [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace i18n
