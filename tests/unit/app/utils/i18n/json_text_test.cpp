#include "app/utils/i18n/json_text.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

namespace i18n {
namespace {

struct EscapeCase {
  const char* name;
  std::string text;
  std::string want;
};

class JsonString : public testing::TestWithParam<EscapeCase> {};

TEST_P(JsonString, WritesValidJson) {
  const auto& c = GetParam();
  const std::string got = jsonString(c.text);
  EXPECT_EQ(got, c.want);
  // With an error code, parse reports bad syntax here and does not throw.
  boost::system::error_code ec;
  const auto parsed = boost::json::parse(got, ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_TRUE(parsed.is_string());
}

// "\xe2\x82" is a three-byte character cut short and gives two replacements; in "\xc3(" only the
// first byte is replaced and the bracket survives. The control characters need an explicit length
// of 3, since the text starts with a zero byte that would otherwise end it.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonString,
    testing::Values(
        EscapeCase{"Plain", "abc", "\"abc\""}, EscapeCase{"Empty", "", "\"\""},
        EscapeCase{"QuoteAndBackslash", "a\"b\\c/", "\"a\\\"b\\\\c/\""},
        EscapeCase{"NamedControls", "\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
        EscapeCase{"OtherControls", std::string("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
        EscapeCase{"DelPassesThrough", "\x7f", "\"\x7f\""},
        EscapeCase{"ValidMultibyte", "zażółć €𝄞", "\"zażółć €𝄞\""},
        EscapeCase{"LoneContinuationByte", "a\x80z", "\"a\\ufffdz\""},
        EscapeCase{"InvalidLeadByte", "\xff\xfe", "\"\\ufffd\\ufffd\""},
        EscapeCase{"TruncatedAtEnd", "x\xe2\x82", "\"x\\ufffd\\ufffd\""},
        EscapeCase{"TruncatedBeforeAscii", "\xc3(", "\"\\ufffd(\""},
        EscapeCase{"OverlongSlash", "\xc0\xaf", "\"\\ufffd\\ufffd\""},
        EscapeCase{"OverlongThreeByte", "\xe0\x80\xaf", "\"\\ufffd\\ufffd\\ufffd\""},
        EscapeCase{"Surrogate", "\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
        EscapeCase{"AboveMaxCodePoint", "\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""}),
    [](const testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.name); });

TEST(JsonString, MatchesBoostJsonForValidText) {
  const std::string text = "tab\there \"q\" \\ \x01 ünï €";
  EXPECT_EQ(jsonString(text), boost::json::serialize(boost::json::string(text)));
}

TEST(JsonString, AppendsToExistingText) {
  std::string out = "{\"k\":";
  // The text already in `out` stays, and the closing brace is left to the caller.
  appendJsonString(out, "v");
  EXPECT_EQ(out, "{\"k\":\"v\"");
}

}  // namespace
}  // namespace i18n
