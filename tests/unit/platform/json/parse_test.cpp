#include "platform/json/parse.hpp"

#include <gtest/gtest.h>

#include <string>

#include <boost/json/serialize.hpp>

namespace platform::json {
namespace {

TEST(JsonParse, GivesTheValueOrTheParsersReasonWithoutThrowing) {
  const std::string deep = std::string(100, '[') + std::string(100, ']');
  const struct {
    std::string text;
    // The value serialised again; empty when the text must be refused.
    std::string value;
  } cases[] = {
      {R"({"a":[1,"x",null]})", R"({"a":[1,"x",null]})"},
      {" \n true \t", "true"},
      {"null", "null"},
      {R"("\u017b")", "\"\xC5\xBB\""},
      {"", ""},
      {"{", ""},
      {R"({"a":1} {"b":2})", ""},  // a second document is trailing garbage
      {"{\"a\":1}x", ""},
      {"[1,]", ""},
      {"\"\xFF\"", ""},  // not UTF-8
      {deep, ""},        // past the parser's depth limit
  };
  for (const auto& c : cases) {
    Result<boost::json::value> parsed = Error::make("unset");
    EXPECT_NO_THROW(parsed = parse(c.text)) << c.text;
    if (c.value.empty()) {
      ASSERT_FALSE(parsed.ok()) << c.text;
      EXPECT_FALSE(parsed.error().text().empty()) << c.text;
    } else {
      ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error().text();
      EXPECT_EQ(boost::json::serialize(*parsed), c.value);
    }
  }
}

TEST(JsonParse, ReasonIsThePlainParserText) {
  // Callers put their own prefix before it ("invalid json: ..."), so it carries none.
  const auto parsed = parse("{");
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error().text().find("json"), std::string::npos) << parsed.error().text();
}

}  // namespace
}  // namespace platform::json
