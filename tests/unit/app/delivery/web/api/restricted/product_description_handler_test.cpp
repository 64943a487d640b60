/*
 * Checks the product description routes from the inside out: first the parser of ids, then the
 * decoder that turns a JSON, url-encoded or multipart body into a map of field updates, and last
 * the handler as a whole. The parser and the decoder are called directly and report bad input as
 * an empty optional or a failed result. The handler tests go through a request context and read
 * the written answer. There the service has a null database, so a 500 means that the user, query
 * and body checks were all passed.
 */
#include "app/delivery/web/api/restricted/product_description_handler.hpp"
#include "app/delivery/middleware/auth/auth_middleware.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "tests/unit/support/http_fixture.hpp"

namespace restricted {
namespace {

using productDescriptionService::Updates;

TEST(ParseIDQuery, DecimalWithinTheSignedRangeAndNotNegative) {
  // The ids are unsigned, yet the accepted range ends at the signed 64-bit maximum,
  // 9223372036854775807.
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  struct Case {
    const char* text;
    std::optional<std::uint64_t> id;
  };
  // A value out of range is refused and not clamped: one above the maximum gives no id. Leading
  // zeros do not count towards overflow, so the long run of zeros before 42 still reads as 42. A
  // minus sign is refused for its value and not for its presence, which is why "-0" passes as 0
  // while "-1" does not.
  const Case cases[] = {
      {"1", 1},
      {"+1", 1},
      {"007", 7},
      {"0", 0},
      {"-0", 0},
      {"0000000000000000000000042", 42},
      {"9223372036854775807", kMax},
      {"9223372036854775808", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"-1", std::nullopt},
      {"-9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"1a", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"++1", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parseIDQuery(c.text), c.id) << '"' << c.text << '"';
}

// The body is taken by value and moved on, so the table row that supplied it keeps its text for
// later use.
platform::http::Request bodyRequest(const std::string& contentType, std::string body) {
  return testsupport::makeRequest("POST", "", contentType, std::move(body));
}

TEST(DecodeSaveBody, TakesEveryFieldOfJsonAndFormBodies) {
  struct Case {
    const char* name;
    std::string contentType;
    std::string body;
    std::optional<Updates> want;  // nullopt: undecodable
  };
  const std::string multipartType = "multipart/form-data; boundary=XyZ";
  // The part called name comes twice, and its second value contains a line break of its own. A
  // part ends at a line break followed by the boundary, so that value must come out whole as
  // "last", CRLF, "line". The part with a filename must leave no entry at all.
  const std::string multipart =
      "--XyZ\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nfirst\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"foo\"\r\n\r\nbar\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.txt\"\r\n"
      "Content-Type: text/plain\r\n\r\nignored\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nlast\r\nline\r\n"
      "--XyZ--\r\n";
  // Field names are not judged at this stage, so foo and Name are decoded like known ones. A null
  // member becomes an empty string, and a body that is just null gives no updates. An empty body
  // fails as JSON but is a valid form without fields. In a repeated field the last value wins in
  // all three formats, and the escaped usage value decodes to "<p>a</p>".
  const Case cases[] = {
      {"json object", "application/json", R"({"name":"Kubek","description":"<p>a</p>"})",
       Updates{{"name", "Kubek"}, {"description", "<p>a</p>"}}},
      {"json with charset and any field name", "Application/JSON; charset=utf-8",
       R"({"link_rewrite":"x","Name":"y"})", Updates{{"link_rewrite", "x"}, {"Name", "y"}}},
      {"json null member", "application/json", R"({"name":null})", Updates{{"name", ""}}},
      {"json repeated member", "application/json", R"({"name":"a","name":"b"})",
       Updates{{"name", "b"}}},
      {"json literal null", "application/json", " null ", Updates{}},
      {"json empty object", "application/json", "{}", Updates{}},
      {"json number member", "application/json", R"({"description":5})", std::nullopt},
      {"json bool member", "application/json", R"({"name":true})", std::nullopt},
      {"json array member", "application/json", R"({"name":["a"]})", std::nullopt},
      {"json object member", "application/json", R"({"name":{}})", std::nullopt},
      {"json array", "application/json", R"(["name"])", std::nullopt},
      {"json string", "application/json", R"("name")", std::nullopt},
      {"json empty", "application/json", "", std::nullopt},
      {"json trailing data", "application/json", "{} {}", std::nullopt},
      {"json broken", "application/json", R"({"name":)", std::nullopt},
      {"url-encoded", "application/x-www-form-urlencoded",
       "name=Kubek+du%C5%BCy&usage=%3Cp%3Ea%3C%2Fp%3E&name=ostatni&meta_title=",
       Updates{{"name", "ostatni"}, {"usage", "<p>a</p>"}, {"meta_title", ""}}},
      {"url-encoded bad escape", "application/x-www-form-urlencoded", "name=%zz", std::nullopt},
      {"url-encoded empty", "application/x-www-form-urlencoded", "", Updates{}},
      {"multipart, last value wins, files ignored", multipartType, multipart,
       Updates{{"name", "last\r\nline"}, {"foo", "bar"}}},
      {"multipart without boundary", "multipart/form-data", multipart, std::nullopt},
      {"multipart cut short", multipartType, "--XyZ\r\nContent-Disposition: form-data; name=\"a\"",
       std::nullopt},
      {"plain text", "text/plain", "name=x", std::nullopt},
      {"json suffix type", "application/merge-patch+json", "{}", std::nullopt},
      {"no content type", "", "{}", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = decodeSaveBody(bodyRequest(c.contentType, c.body));
    // This has to be an ASSERT, because the comparison below dereferences the result. A mismatch
    // therefore ends the test at this row, and the rows after it are not run.
    ASSERT_EQ(got.ok(), c.want.has_value()) << c.name;
    if (c.want) {
      EXPECT_EQ(*got, *c.want) << c.name;
    }
  }
}

// The handler answers in the order: signed-in user, query, body, service. A service without a
// database shows how far a request got.
class ProductDescriptionHandlerAnswers : public testing::Test {
 protected:
  // The method text does two jobs: it is written into the request and it selects the route. GET
  // reads, POST saves, and other text, here TRANSLATE, reaches the translation route.
  testsupport::Answer call(const std::string& method, const std::string& query, bool signedIn,
                           const std::string& contentType = "", const std::string& body = "") {
    testsupport::HttpExchange x{testsupport::makeRequest(method, query, contentType, body)};
    auto& ctx = x.ctx;
    // The braces store a 64-bit unsigned value; a bare 1 would be stored as an int.
    if (signedIn) ctx.set(middleware::kUserIDLocal, std::uint64_t{1});
    platform::Status st;
    if (method == "GET")
      st = handler.GetProductDescription(ctx);
    else if (method == "POST")
      st = handler.SaveProductDescription(ctx);
    else
      st = handler.TranslateProductDescription(ctx);
    // Refusals count as handled: the route writes the error into the response and still returns an
    // ok status.
    EXPECT_TRUE(st.ok());
    return x.answer();
  }

  // Declared before the handler because the handler is constructed from it and from cfg.
  productDescriptionService::ProductDescriptionService service{
      nullptr, productDescriptionService::OpenAIClient(productDescriptionService::OpenAIConfig{})};
  config::Config cfg;
  ProductDescriptionHandler handler{service, cfg};
};

TEST_F(ProductDescriptionHandlerAnswers, RefusesInOrderOfTheSteps) {
  struct Case {
    const char* name;
    std::string method, query;
    bool signedIn;
    std::string contentType, body;
    int status;
    std::string error;
  };
  // Complete for reading and saving. Translation takes productFromLangID and productToLangID
  // instead of productLangID, so the same key is refused there.
  const std::string key = "productID=1&productShopID=1&productLangID=1";
  // Rows with two faults fix the order of the checks: productID=x together with a text/plain body
  // must be answered as a bad attribute, not as a bad body. The save rows go one step further each
  // time, from an undecodable body to a field that may not be saved, to a description without
  // markup, and finally to a valid name that reaches the database and gives 500.
  const Case cases[] = {
      {"no user", "GET", key, false, "", "", 400, "error.err_invalid_body"},
      {"no user on save", "POST", key, false, "application/json", "{}", 400,
       "error.err_invalid_body"},
      {"missing language", "GET", "productID=1&productShopID=1", true, "", "", 400,
       "error.err_bad_attribute"},
      {"negative id", "GET", "productID=-1&productShopID=1&productLangID=1", true, "", "", 400,
       "error.err_bad_attribute"},
      {"key read, no database", "GET", key, true, "", "", 500, "error.err_internal_server_error"},
      {"bad query before bad body", "POST", "productID=x&productShopID=1&productLangID=1", true,
       "text/plain", "x", 400, "error.err_bad_attribute"},
      {"bad body", "POST", key, true, "text/plain", "x", 400, "error.err_invalid_body"},
      {"bad field", "POST", key, true, "application/json", R"({"meta_keywords":"x"})", 400,
       "error.err_bad_field"},
      {"bad markup", "POST", key, true, "application/json", R"({"description":"plain"})", 400,
       "error.err_invalid_html"},
      {"valid save, no database", "POST", key, true, "application/json", R"({"name":"x"})", 500,
       "error.err_internal_server_error"},
      {"translate without target", "TRANSLATE", "productID=1&productShopID=1&productFromLangID=1",
       true, "", "", 400, "error.err_bad_attribute"},
      {"translate reads the key as productLangID no more", "TRANSLATE", key, true, "", "", 400,
       "error.err_bad_attribute"},
      {"translate, no database", "TRANSLATE",
       "productID=1&productShopID=1&productFromLangID=1&productToLangID=2", true, "", "", 500,
       "error.err_internal_server_error"},
  };
  for (const Case& c : cases) {
    const testsupport::Answer a = call(c.method, c.query, c.signedIn, c.contentType, c.body);
    // EXPECT lets the remaining rows run after a failure, and the row's name tells which one it
    // was.
    EXPECT_EQ(a.status, c.status) << c.name;
    EXPECT_EQ(a.body, R"({"error":")" + c.error + R"("})") << c.name;
  }
}

}  // namespace
}  // namespace restricted
