/*
 * Checks how request bodies become named fields. bindBody picks a JSON, URL-encoded or multipart
 * reader from the Content-Type header and returns the requested names, bindFormFields returns
 * every field of a form, and parseJsonObject accepts a top-level object only. Most tests are
 * tables that go through requestWith to build a request, and expectBinds compares the result with
 * the values listed in the order of kNames.
 */
#include "platform/http/binding.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace platform::http {
namespace {

// The order matters: the expected values in the tables are matched to these names by position. A
// new name here needs another value in each successful case, or expectBinds reads past the end of
// the list.
const std::vector<std::string_view> kNames = {"email", "password", "token"};

// With nullopt the request has no Content-Type header at all, which differs from a header with an
// empty value; the dispatch test covers both.
Request requestWith(std::optional<std::string> contentType, std::string body) {
  Request request;
  request.method = "POST";
  if (contentType) request.headers.add("Content-Type", std::move(*contentType));
  request.body = std::move(body);
  return request;
}

// A case whose expected values are those of kNames, in order; `ok == false` expects an error.
struct BindCase {
  std::string label;
  std::string body;
  bool ok;
  // Needs one value per name when ok is true. For a refused body it stays empty, since the check
  // moves on before reading it.
  std::vector<std::string> expected;
};

// Binds each body under the same content type and compares all the requested names, so a field
// that should be empty is checked as well.
void expectBinds(const std::string& contentType, const std::vector<BindCase>& cases) {
  for (const BindCase& c : cases) {
    SCOPED_TRACE(c.label);
    const auto fields = bindBody(requestWith(contentType, c.body), kNames);
    // A mismatch returns from this helper, skipping the remaining cases but not the rest of the
    // calling test. The message shows the binding error when there is one.
    ASSERT_EQ(fields.ok(), c.ok) << (fields.ok() ? "bound" : fields.error().text());
    if (!c.ok) continue;
    for (size_t i = 0; i < kNames.size(); ++i) {
      EXPECT_EQ(fields->get(kNames[i]), c.expected[i]) << kNames[i];
    }
  }
}

TEST(MediaType, LowerCasedWithoutParameters) {
  EXPECT_EQ(mediaType("application/json"), "application/json");
  EXPECT_EQ(mediaType(" APPLICATION/JSON ; charset=utf-8"), "application/json");
  // The type ends at the first ';', so the one inside the quoted boundary plays no part.
  EXPECT_EQ(mediaType("multipart/form-data; boundary=\"a;b\""), "multipart/form-data");
  EXPECT_EQ(mediaType(""), "");
}

TEST(BindBody, DispatchesOnContentType) {
  const std::string json = R"({"email":"a@b.c"})";
  struct Case {
    std::optional<std::string> contentType;
    std::string body;
    bool ok;
  };
  // Apart from case and parameters the type must match whole, so "jsonx" is refused. A "+json"
  // suffix is accepted with a subtype name in front of it, as in "vnd.api+json", but not alone.
  // The body is valid JSON in the refused cases, so the refusal comes from the type.
  const std::vector<Case> cases = {
      {"application/json", json, true},
      {"application/json; charset=utf-8", json, true},
      {"APPLICATION/JSON", json, true},
      {"application/vnd.api+json", json, true},
      {"application/x-www-form-urlencoded", "email=a%40b.c", true},
      {"application/x-www-form-urlencoded; charset=UTF-8", "email=a%40b.c", true},
      {"multipart/form-data; boundary=X",
       "--X\r\nContent-Disposition: form-data; name=\"email\"\r\n\r\na@b.c\r\n--X--\r\n", true},
      {"text/plain", json, false},
      {"application/xml", json, false},
      {"application/+json", json, false},
      {"application/jsonx", json, false},
      {"", json, false},
      {std::nullopt, json, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contentType.value_or("<no header>"));
    const auto fields = bindBody(requestWith(c.contentType, c.body), kNames);
    ASSERT_EQ(fields.ok(), c.ok);
    // On failure there are no fields to read.
    if (c.ok) {
      EXPECT_EQ(fields->get("email"), "a@b.c");
    }
  }
}

TEST(BindBody, Json) {
  expectBinds(
      "application/json",
      {
          {"strings", R"({"email":"e","password":"p","token":"t"})", true, {"e", "p", "t"}},
          {"missing keys are empty", R"({"email":"e"})", true, {"e", "", ""}},
          {"null is empty", R"({"email":null,"token":"t"})", true, {"", "", "t"}},
          {"unknown members ignored", R"({"x":1,"y":{"z":[1]},"email":"e"})", true, {"e", "", ""}},
          {"last duplicate wins", R"({"email":"a","email":"b"})", true, {"b", "", ""}},
          {"unicode escapes",
           R"({"email":"\u00e9\ud83d\ude00\n\"\\"})",
           true,
           {"\u00e9\U0001F600\n\"\\", "", ""}},
          {"raw utf-8", "{\"email\":\"\xc3\xa9\"}", true, {"\u00e9", "", ""}},
          {"surrounding whitespace", " \r\n{\"token\":\"t\"}\n ", true, {"", "", "t"}},
          {"number", R"({"email":1})", false, {}},
          {"bool", R"({"password":true})", false, {}},
          {"nested object", R"({"email":{"a":"b"}})", false, {}},
          {"array", R"({"token":["t"]})", false, {}},
          {"invalid utf-8", "{\"email\":\"\xff\"}", false, {}},
          {"overlong utf-8", "{\"email\":\"\xc0\xaf\"}", false, {}},
          {"lone surrogate", R"({"email":"\udc00"})", false, {}},
          {"truncated", R"({"email":"e")", false, {}},
          {"trailing garbage", R"({"email":"e"} x)", false, {}},
          {"two objects", R"({}{})", false, {}},
          {"top-level array", R"([{"email":"e"}])", false, {}},
          {"top-level string", R"("e")", false, {}},
          {"empty body", "", false, {}},
          {"trailing comma", R"({"email":"e",})", false, {}},
      });
}

TEST(BindBody, JsonWrongTypeOfUnrequestedMemberIsIgnored) {
  // Types are checked for requested names only; were "age" requested, the number would make the
  // binding fail, like the "number" case of the table.
  const auto fields =
      bindBody(requestWith("application/json", R"({"email":"e","age":3})"), {"email"});
  ASSERT_TRUE(fields.ok());
  EXPECT_EQ(fields->get("email"), "e");
}

TEST(BindBody, DeeplyNestedJsonIsRefusedNotRecursed) {
  // The brackets balance, so the text is well-formed and its depth is the reason for refusal. It
  // sits in a member nobody asked for, which shows that the limit covers the whole body. A parser
  // recursing once per bracket could run out of stack here.
  const std::string deep = "{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_FALSE(bindBody(requestWith("application/json", deep), kNames).ok());
}

TEST(BindBody, UrlEncoded) {
  // Pairs are split before they are decoded, and each at its first '=', so "token=a=b" gives
  // "a=b". A bare '+' is a blank while %2B is a real plus. Names are decoded too: "e%6Dail" is
  // "email". Each pair is checked, so a bad escape fails the whole body even in a field that was
  // not requested. An empty body is valid and leaves all fields empty.
  expectBinds(
      "application/x-www-form-urlencoded",
      {
          {"plain pairs", "email=e&password=p&token=t", true, {"e", "p", "t"}},
          {"plus and %20 are blanks", "email=a+b%20c&password=%2B", true, {"a b c", "+", ""}},
          {"encoded key", "e%6Dail=e", true, {"e", "", ""}},
          {"first value wins", "email=a&email=b", true, {"a", "", ""}},
          {"key without '='", "email&password=p", true, {"", "p", ""}},
          {"empty pairs skipped", "&&email=e&", true, {"e", "", ""}},
          {"'=' inside value", "token=a=b", true, {"", "", "a=b"}},
          {"utf-8 escapes", "email=%C3%A9", true, {"\u00e9", "", ""}},
          {"empty body", "", true, {"", "", ""}},
          {"bad escape in value", "email=%zz", false, {}},
          {"truncated escape", "email=a%2", false, {}},
          {"bad escape in unrequested pair", "email=e&other=100%", false, {}},
          {"bad escape in key", "%g0=x", false, {}},
      });
}

// Builds one part: its header, the blank line and the value, without a line break at the end.
// Callers add that break, because it belongs to the following delimiter and not to the value. The
// name goes in unescaped, so it must not contain a quote.
std::string part(std::string_view name, std::string_view value) {
  return "Content-Disposition: form-data; name=\"" + std::string(name) + "\"\r\n\r\n" +
         std::string(value);
}

TEST(BindBody, Multipart) {
  // This part carries the requested name but also a filename. It comes before the plain "email"
  // part in its case, so the first-value rule would pick its contents if files were not skipped.
  const std::string file =
      "Content-Disposition: form-data; name=\"email\"; filename=\"a.txt\"\r\n"
      "Content-Type: text/plain\r\n\r\nfile contents";
  // A delimiter is a line of its own: "--B0" at the start of a line, followed by nothing but
  // blanks or tabs, or by "--" for the closing one. So "\r\n--B0x" inside a value is plain
  // content. Text before the first delimiter and after the closing one is ignored, but the closing
  // one must be there; a body cut short fails instead of giving the fields read so far. Lines must
  // end in CRLF, and every part needs a form-data disposition with a non-empty name.
  expectBinds(
      "multipart/form-data; boundary=B0",
      {
          {"two fields",
           "--B0\r\n" + part("email", "e") + "\r\n--B0\r\n" + part("password", "p") +
               "\r\n--B0--\r\n",
           true,
           {"e", "p", ""}},
          {"file part skipped",
           "--B0\r\n" + file + "\r\n--B0\r\n" + part("email", "e") + "\r\n--B0--",
           true,
           {"e", "", ""}},
          {"first value wins",
           "--B0\r\n" + part("email", "a") + "\r\n--B0\r\n" + part("email", "b") + "\r\n--B0--",
           true,
           {"a", "", ""}},
          {"value keeps inner line breaks and boundary-like text",
           "--B0\r\n" + part("token", "x\r\n--B0x\r\n\r\ny") + "\r\n--B0--",
           true,
           {"", "", "x\r\n--B0x\r\n\r\ny"}},
          {"empty value", "--B0\r\n" + part("email", "") + "\r\n--B0--", true, {"", "", ""}},
          {"preamble and epilogue",
           "preamble\r\n--B0\r\n" + part("email", "e") +
               "\r\n--B0--\r\nepilogue\r\n--B0\r\nignored",
           true,
           {"e", "", ""}},
          {"padding after delimiter",
           "--B0 \t\r\n" + part("email", "e") + "\r\n--B0--",
           true,
           {"e", "", ""}},
          {"header names any case, extra headers",
           "--B0\r\ncontent-type: text/plain\r\nCONTENT-DISPOSITION: Form-Data; NAME=token\r\n"
           "\r\nt\r\n--B0--",
           true,
           {"", "", "t"}},
          {"unrequested part", "--B0\r\n" + part("other", "o") + "\r\n--B0--", true, {"", "", ""}},
          {"no parts", "--B0--\r\n", true, {"", "", ""}},
          {"closing delimiter missing", "--B0\r\n" + part("email", "e") + "\r\n", false, {}},
          {"only an open delimiter", "--B0\r\n" + part("email", "e") + "\r\n--B0\r\n", false, {}},
          {"no delimiter at all", part("email", "e"), false, {}},
          {"empty body", "", false, {}},
          {"LF line ends",
           "--B0\n" + std::string("Content-Disposition: form-data; name=\"email\"") +
               "\n\ne\n--B0--\n",
           false,
           {}},
          {"LF inside part headers",
           "--B0\r\nContent-Disposition: form-data; name=\"email\"\nX: y\r\n\r\ne\r\n--B0--",
           false,
           {}},
          {"part without headers end",
           "--B0\r\nContent-Disposition: form-data; name=\"email\"\r\n--B0--",
           false,
           {}},
          {"part without headers", "--B0\r\n\r\nvalue\r\n--B0--", false, {}},
          {"part without a name",
           "--B0\r\nContent-Disposition: form-data\r\n\r\nv\r\n--B0--",
           false,
           {}},
          {"part with an empty name", "--B0\r\n" + part("", "v") + "\r\n--B0--", false, {}},
          {"not form-data",
           "--B0\r\nContent-Disposition: attachment; name=\"email\"\r\n\r\ne"
           "\r\n--B0--",
           false,
           {}},
          {"malformed header line",
           "--B0\r\nno colon here\r\n" + part("email", "e") + "\r\n--B0--",
           false,
           {}},
          {"unterminated quoted name",
           "--B0\r\nContent-Disposition: form-data; name=\"email\r\n\r\ne\r\n--B0--",
           false,
           {}},
      });
}

TEST(BindBody, MultipartBoundaryParameter) {
  // Builds a body that matches the given boundary, so that a refusal is due to the header
  // parameter. The exception is the last case, where "abc" in the header meets "abd" in the body.
  const auto body = [](std::string_view boundary) {
    return "--" + std::string(boundary) + "\r\n" + part("email", "e") + "\r\n--" +
           std::string(boundary) + "--\r\n";
  };
  struct Case {
    std::string contentType;
    std::string body;
    bool ok;
  };
  // Quotes allow ';', '=' and blanks in a boundary, and a backslash in them escapes the next
  // character: "a\"b" stands for the three characters a"b. A repeated parameter is refused even
  // when both values agree. 71 characters are one more than the 70 MIME permits.
  const std::vector<Case> cases = {
      {"multipart/form-data; boundary=abc", body("abc"), true},
      {"multipart/form-data; boundary=\"a;b=c d\"", body("a;b=c d"), true},
      {"multipart/form-data; charset=utf-8; BOUNDARY=abc", body("abc"), true},
      {"Multipart/Form-Data;boundary=abc", body("abc"), true},
      {R"(multipart/form-data; boundary="a\"b")", body("a\"b"), true},
      {"multipart/form-data", body("abc"), false},
      {"multipart/form-data; boundary=", body(""), false},
      {"multipart/form-data; boundary=\"\"", body(""), false},
      {"multipart/form-data; boundary=\"abc", body("abc"), false},
      {"multipart/form-data; boundary=abc; boundary=abc", body("abc"), false},
      {"multipart/form-data; boundary=" + std::string(71, 'x'), body(std::string(71, 'x')), false},
      {"multipart/form-data; boundary=abc", body("abd"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contentType);
    const auto fields = bindBody(requestWith(c.contentType, c.body), kNames);
    ASSERT_EQ(fields.ok(), c.ok) << (fields.ok() ? "bound" : fields.error().text());
    if (c.ok) {
      EXPECT_EQ(fields->get("email"), "e");
    }
  }
}

TEST(Fields, AbsentNameReadsEmpty) {
  const auto fields = bindBody(requestWith("application/json", R"({"email":"e"})"), {"email"});
  ASSERT_TRUE(fields.ok());
  // Reading an unknown name is no error, so a caller cannot tell an absent field from an empty
  // one.
  EXPECT_EQ(fields->get("never-requested"), "");
}

TEST(BindFormFields, EveryFieldLastValueWinsFilesSkipped) {
  // No names are passed, so every field is returned. Unlike in bindBody the last value wins:
  // name=a followed by name=d gives "d". A key without '=' is present with an empty value.
  const auto form = bindFormFields(
      requestWith("application/x-www-form-urlencoded", "name=a&usage=b+c&name=d&flag"));
  ASSERT_TRUE(form.ok());
  EXPECT_EQ(form->values, (std::map<std::string, std::string, std::less<>>{
                              {"flag", ""}, {"name", "d"}, {"usage", "b c"}}));

  // The file part between the two values leaves no entry at all, not even an empty "up".
  const std::string multipart =
      "--B\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nfirst\r\n"
      "--B\r\nContent-Disposition: form-data; name=\"up\"; filename=\"f.txt\"\r\n\r\nfile\r\n"
      "--B\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nsecond\r\n--B--\r\n";
  const auto parts = bindFormFields(requestWith("multipart/form-data; boundary=B", multipart));
  ASSERT_TRUE(parts.ok());
  EXPECT_EQ(parts->values, (std::map<std::string, std::string, std::less<>>{{"name", "second"}}));

  // Refusals match bindBody for bad escapes and a missing closing delimiter. JSON is refused here
  // because it is not a form type, and a body without a content type is not guessed at.
  EXPECT_FALSE(bindFormFields(requestWith("application/x-www-form-urlencoded", "a=%zz")).ok());
  EXPECT_FALSE(bindFormFields(requestWith("multipart/form-data; boundary=B", "--B\r\n")).ok());
  EXPECT_FALSE(bindFormFields(requestWith("application/json", "{}")).ok());
  EXPECT_FALSE(bindFormFields(requestWith(std::nullopt, "a=b")).ok());
}

TEST(ParseJsonObject, ObjectOnly) {
  const auto object = parseJsonObject(R"({"a":1,"b":[true]})");
  ASSERT_TRUE(object.ok());
  EXPECT_EQ(object->at("a").as_int64(), 1);
  // "[]" and "null" are valid JSON, but they are refused just like the truncated text, so a
  // successful result is known to be an object.
  EXPECT_FALSE(parseJsonObject("[]").ok());
  EXPECT_FALSE(parseJsonObject("null").ok());
  EXPECT_FALSE(parseJsonObject("{").ok());
}

}  // namespace
}  // namespace platform::http
