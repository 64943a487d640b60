/*
 * Checks the product search from its parts to the whole: the limits on page size and offset, the
 * reading of a query string into a search, the answers of the handler, and the JSON of a result
 * page. The parsers return an empty optional for input they refuse, and the handler turns that
 * into a 400. The fixture offers two ways in: one reads the query without a signed-in user or
 * service, the other runs the complete route on a service that has no database.
 */
#include "app/delivery/middleware/auth/auth_middleware.hpp"
#include "app/delivery/web/api/restricted/product_description_handler.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/unit/support/http_fixture.hpp"

namespace restricted {
namespace {

using productDescriptionService::ProductSearch;
using productDescriptionService::ProductSearchPage;

TEST(ParseSearchLimit, DefaultsWhenEmptyAndStaysWithinOneToAHundred) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> limit;
  };
  // An empty text means the default of 20, while 0 and 101 lie just outside the range and are
  // refused, not moved to the nearest bound. The last row is 2^64 + 1, which would read as an
  // acceptable 1 if the digits were added up in 64 bits without an overflow check.
  const Case cases[] = {
      {"", 20},
      {"1", 1},
      {"100", 100},
      {"+7", 7},
      {"007", 7},
      {"0", std::nullopt},
      {"-0", std::nullopt},
      {"101", std::nullopt},
      {"-1", std::nullopt},
      {"abc", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"2.5", std::nullopt},
      {"1e2", std::nullopt},
      {"+", std::nullopt},
      // Larger than 64 bits: must not wrap around into the allowed range.
      {"18446744073709551617", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parseSearchLimit(c.text), c.limit) << '"' << c.text << '"';
}

TEST(ParseSearchOffset, DefaultsToZeroAndRefusesNegativeValues) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> offset;
  };
  // The upper bound is the signed 64-bit maximum although the offset is unsigned, so
  // 9223372036854775808 is refused. Unlike the page size, 0 is allowed and is also the default.
  const Case cases[] = {
      {"", 0},
      {"0", 0},
      {"-0", 0},
      {"+40", 40},
      {"9223372036854775807", 9223372036854775807ULL},
      {"9223372036854775808", std::nullopt},
      {"-1", std::nullopt},
      {"abc", std::nullopt},
      {"1 ", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parseSearchOffset(c.text), c.offset) << '"' << c.text << '"';
}

// Requests as the router hands them over, so the query string is decoded as in production.
class SearchRequest : public testing::Test {
 protected:
  // Skips the sign-in check and the service, so a missing result can come from the query alone.
  static std::optional<ProductSearch> parse(const std::string& query) {
    const testsupport::HttpExchange x{testsupport::makeRequest("GET", query)};
    return parseSearchQuery(x.ctx);
  }

  // Takes the same kind of request through the whole route. The signed-in user is simulated by
  // setting the local before the call, and the returned status is ok even when the answer is an
  // error.
  testsupport::Answer call(const std::string& query, bool signedIn) {
    testsupport::HttpExchange x{testsupport::makeRequest("GET", query)};
    if (signedIn) x.ctx.set(middleware::kUserIDLocal, std::uint64_t{1});
    EXPECT_TRUE(handler.SearchProductDescriptions(x.ctx).ok());
    return x.answer();
  }

  // Must stay above the handler, which is constructed from the service and the configuration.
  productDescriptionService::ProductDescriptionService service{
      nullptr, productDescriptionService::OpenAIClient(productDescriptionService::OpenAIConfig{})};
  config::Config cfg;
  ProductDescriptionHandler handler{service, cfg};
};

TEST_F(SearchRequest, ReadsAllFiveKeysAndRefusesTheFirstBadOne) {
  struct Case {
    const char* name;
    std::string query;
    std::optional<ProductSearch> want;  // nullopt: bad attribute
  };
  const Case cases[] = {
      {"only the required keys", "productShopID=3&productLangID=2", ProductSearch{3, 2, "", 20, 0}},
      {"empty optional keys read as absent",
       "productShopID=1&productLangID=1&query=&limit=&offset=", ProductSearch{1, 1, "", 20, 0}},
      {"everything given", "offset=40&limit=100&query=kubek&productLangID=%2B02&productShopID=007",
       ProductSearch{7, 2, "kubek", 100, 40}},
      {"the query is decoded but otherwise kept, wildcards and blanks included",
       "productShopID=1&productLangID=1&query=+50%25+off_%5C+",
       ProductSearch{1, 1, " 50% off_\\ ", 20, 0}},
      {"the first of a repeated key counts", "productShopID=1&productLangID=1&limit=5&limit=500",
       ProductSearch{1, 1, "", 5, 0}},
      {"missing shop", "productLangID=1", std::nullopt},
      {"missing language", "productShopID=1&query=kubek", std::nullopt},
      {"empty shop", "productShopID=&productLangID=1", std::nullopt},
      {"negative language", "productShopID=1&productLangID=-1", std::nullopt},
      {"limit zero", "productShopID=1&productLangID=1&limit=0", std::nullopt},
      {"limit too large", "productShopID=1&productLangID=1&limit=101", std::nullopt},
      {"limit not a number", "productShopID=1&productLangID=1&limit=abc", std::nullopt},
      {"negative offset", "productShopID=1&productLangID=1&offset=-1", std::nullopt},
      {"offset not a number", "productShopID=1&productLangID=1&offset=abc", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = parse(c.query);
    // Both sides must agree before the members are read, since got is dereferenced below. Rows
    // that expect a refusal are finished at this point.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
    if (!c.want) continue;
    EXPECT_EQ(got->ShopID, c.want->ShopID) << c.name;
    EXPECT_EQ(got->LangID, c.want->LangID) << c.name;
    EXPECT_EQ(got->Query, c.want->Query) << c.name;
    EXPECT_EQ(got->Limit, c.want->Limit) << c.name;
    EXPECT_EQ(got->Offset, c.want->Offset) << c.name;
  }
}

// Without a database, a 500 shows that the request got past every check to the service.
TEST_F(SearchRequest, ChecksTheUserThenTheQueryThenAsksTheService) {
  struct Case {
    const char* name;
    std::string query;
    bool signedIn;
    int status;
    std::string error;
  };
  // The second row has neither a user nor a usable query, and the answer must still be the one for
  // the missing user. That fixes the order of the two checks.
  const Case cases[] = {
      {"no user", "productShopID=1&productLangID=1", false, 400, "error.err_invalid_body"},
      {"no user and a bad query", "limit=0", false, 400, "error.err_invalid_body"},
      {"bad limit", "productShopID=1&productLangID=1&limit=101", true, 400,
       "error.err_bad_attribute"},
      {"valid, no database", "productShopID=1&productLangID=1&query=x", true, 500,
       "error.err_internal_server_error"},
  };
  for (const Case& c : cases) {
    const testsupport::Answer a = call(c.query, c.signedIn);
    EXPECT_EQ(a.status, c.status) << c.name;
    EXPECT_EQ(a.body, R"({"error":")" + c.error + R"("})") << c.name;
  }
}

TEST(SearchPageJson, ListsItemsInOrderWithTheirFourMembersAndTheTotal) {
  ProductSearchPage page;
  // Product 12 stands before 7 so that sorting by id would be noticed. The count of 57 differs
  // from the two items because it is the total and not the size of the page.
  page.Items = {{12, 1, 2, "Kubek \"duży\" 😀"}, {7, 1, 2, ""}};
  page.Count = 57;
  // Quotes in a name are escaped, while the Polish letters and the emoji stay as plain UTF-8.
  EXPECT_EQ(searchPageJson(page),
            R"({"items":[{"product_id":12,"shop_id":1,"lang_id":2,"name":"Kubek \"duży\" 😀"},)"
            R"({"product_id":7,"shop_id":1,"lang_id":2,"name":""}],"count":57})");
  // An empty page still has an items array, not null.
  EXPECT_EQ(searchPageJson(ProductSearchPage{}), R"({"items":[],"count":0})");
}

}  // namespace
}  // namespace restricted
