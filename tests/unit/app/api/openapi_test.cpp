#include "app/api/openapi.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json.hpp>

#include "app/delivery/web/general/swagger_html.hpp"

namespace api {
namespace {

namespace json = boost::json;

constexpr std::string_view kSchemaRefPrefix = "#/components/schemas/";

enum class Body { None, Required, Optional };

struct Param {
  std::string name;
  bool required;
};

struct ExpectedOperation {
  std::string method;
  std::string path;
  std::string operationId;
  std::string tag;
  std::string summary;
  std::vector<std::string> statuses;
  std::vector<Param> params;
  Body body;
  bool cookieAuth;
};

const std::vector<ExpectedOperation>& expectedOperations() {
  static const std::vector<ExpectedOperation> ops = {
      {"get", "/health", "getHealth", "Health", "Health check", {"200"}, {}, Body::None, false},
      {"get",
       "/api/v1/langs",
       "getLanguages",
       "Languages",
       "Get active languages",
       {"200"},
       {},
       Body::None,
       false},
      {"get",
       "/api/v1/translations",
       "getTranslations",
       "Languages",
       "Get translations",
       {"200", "400"},
       {{"lang_id", false}, {"scope", false}, {"components", false}},
       Body::None,
       false},
      {"get",
       "/api/v1/translations/reload",
       "reloadTranslations",
       "Languages",
       "Reload translations",
       {"200", "500"},
       {},
       Body::None,
       false},
      {"post",
       "/api/v1/public/auth/login",
       "login",
       "Auth",
       "User login",
       {"200", "400", "401", "403"},
       {},
       Body::Required,
       false},
      {"post",
       "/api/v1/public/auth/register",
       "register",
       "Auth",
       "User registration",
       {"201", "400", "409"},
       {},
       Body::Required,
       false},
      {"post",
       "/api/v1/public/auth/complete-registration",
       "completeRegistration",
       "Auth",
       "Complete registration",
       {"201", "400"},
       {},
       Body::Required,
       false},
      {"post",
       "/api/v1/public/auth/forgot-password",
       "forgotPassword",
       "Auth",
       "Request password reset",
       {"200", "400"},
       {},
       Body::Required,
       false},
      {"post",
       "/api/v1/public/auth/reset-password",
       "resetPassword",
       "Auth",
       "Reset password",
       {"200", "400"},
       {},
       Body::Required,
       false},
      {"post",
       "/api/v1/public/auth/logout",
       "logout",
       "Auth",
       "User logout",
       {"200"},
       {},
       Body::None,
       false},
      {"post",
       "/api/v1/public/auth/refresh",
       "refreshToken",
       "Auth",
       "Refresh access token",
       {"200", "400", "401"},
       {},
       Body::Optional,
       false},
      {"get",
       "/api/v1/public/auth/me",
       "getMe",
       "Auth",
       "Get current user",
       {"200", "401"},
       {},
       Body::None,
       true},
      {"get",
       "/api/v1/public/auth/google",
       "googleLogin",
       "Auth",
       "Google OAuth2 login",
       {"302", "500"},
       {},
       Body::None,
       false},
      {"get",
       "/api/v1/public/auth/google/callback",
       "googleCallback",
       "Auth",
       "Google OAuth2 callback",
       {"302", "400", "500"},
       {{"code", true}, {"state", true}},
       Body::None,
       false},
      {"get",
       "/api/v1/restricted/repo/get-repos",
       "getRepos",
       "Repo",
       "Get accessible repositories",
       {"200", "400", "401"},
       {},
       Body::None,
       true},
      {"get",
       "/api/v1/restricted/repo/get-years",
       "getYears",
       "Repo",
       "Get available years for a repository",
       {"200", "400", "401"},
       {{"repoID", true}},
       Body::None,
       true},
      {"get",
       "/api/v1/restricted/repo/get-quarters",
       "getQuarters",
       "Repo",
       "Get quarterly time data for a repository",
       {"200", "400", "401"},
       {{"repoID", true}, {"year", true}},
       Body::None,
       true},
      {"get",
       "/api/v1/restricted/repo/get-issues",
       "getIssues",
       "Repo",
       "Get issues with time summaries",
       {"200", "400", "401"},
       {{"repoID", true},
        {"year", true},
        {"quarter", true},
        {"page_number", true},
        {"elements_per_page", true}},
       Body::None,
       true},
      {"get",
       "/api/v1/restricted/admin/users/list",
       "listUsers",
       "Admin",
       "List accounts",
       {"200", "400", "401", "403"},
       {{"query", false}, {"limit", false}, {"offset", false}},
       Body::None,
       true},
      {"post",
       "/api/v1/restricted/admin/users/approve",
       "approveUser",
       "Admin",
       "Approve an account",
       {"200", "400", "401", "403", "404"},
       {{"userID", true}},
       Body::None,
       true},
      {"post",
       "/api/v1/restricted/admin/users/deactivate",
       "deactivateUser",
       "Admin",
       "Deactivate an account",
       {"200", "400", "401", "403", "404", "409"},
       {{"userID", true}},
       Body::None,
       true},
      {"post",
       "/api/v1/restricted/admin/users/reactivate",
       "reactivateUser",
       "Admin",
       "Reactivate an account",
       {"200", "400", "401", "403", "404"},
       {{"userID", true}},
       Body::None,
       true},
      {"post",
       "/api/v1/restricted/admin/users/set-role",
       "setUserRole",
       "Admin",
       "Change the role of an account",
       {"200", "400", "401", "403", "404", "409"},
       {{"userID", true}},
       Body::Required,
       true},
      {"post",
       "/api/v1/restricted/admin/users/resend-verification",
       "resendUserVerification",
       "Admin",
       "Mail a new verification link",
       {"200", "400", "401", "403", "404", "409", "503"},
       {{"userID", true}},
       Body::None,
       true},
      {"post",
       "/api/v1/restricted/product-description/check-markup",
       "checkProductMarkup",
       "Products",
       "Check a markup text",
       {"200", "400", "401"},
       {},
       Body::Required,
       true},
      {"get",
       "/api/v1/settings",
       "getSettings",
       "Settings",
       "Get application settings",
       {"200"},
       {},
       Body::None,
       false},
  };
  return ops;
}

struct ExpectedSchema {
  std::string name;
  std::vector<std::string> properties;
  std::vector<std::string> required;
};

const std::vector<ExpectedSchema>& expectedSchemas() {
  static const std::vector<ExpectedSchema> schemas = {
      {"LoginRequest", {"email", "password"}, {"email", "password"}},
      {"RegisterRequest",
       {"email", "password", "confirm_password", "first_name", "last_name", "lang"},
       {"email", "password", "confirm_password", "first_name", "last_name"}},
      {"CompleteRegistrationRequest", {"token"}, {"token"}},
      {"ResetPasswordRequest", {"token", "password"}, {"token", "password"}},
      {"AuthResponse", {"access_token", "token_type", "expires_in", "user"}, {}},
      {"UserSession",
       {"user_id", "email", "username", "role", "first_name", "last_name", "lang"},
       {}},
      {"Error", {"error"}, {}},
      {"Language",
       {"id", "name", "iso_code", "lang_code", "date_format", "date_format_short", "rtl",
        "is_default", "active", "flag"},
       {}},
      {"QuarterData", {"time", "quarter"}, {}},
      {"IssueTimeSummary",
       {"issue_id", "issue_name", "user_id", "initials", "created_date", "total_hours_spent"},
       {}},
      {"PaginatedIssues", {"items", "items_count"}, {}},
      {"SettingsResponse", {"app", "server", "auth", "features", "version"}, {}},
      {"AppSettings", {"name", "environment", "base_url", "password_regex"}, {}},
      {"ServerSettings", {"port", "host"}, {}},
      {"AuthSettings", {"jwt_expiration", "refresh_expiration"}, {}},
      {"FeatureFlags", {"email_enabled", "oauth_google"}, {}},
      {"VersionInfo", {"version", "commit", "build_date"}, {}},
      {"AdminUser",
       {"user_id", "email", "first_name", "last_name", "role", "provider", "lang", "is_active",
        "email_verified", "approved", "approved_at", "approved_by", "last_login_at", "created_at"},
       {}},
      {"AdminUserPage", {"items", "count"}, {}},
      {"SetRoleRequest", {"role"}, {"role"}},
  };
  return schemas;
}

std::vector<std::string> keysOf(const json::object& obj) {
  std::vector<std::string> keys;
  for (const auto& member : obj)
    keys.emplace_back(member.key());
  return keys;
}

std::vector<std::string> stringsOf(const json::value& value) {
  std::vector<std::string> out;
  for (const auto& item : value.as_array())
    out.emplace_back(item.as_string());
  return out;
}

// Parsed once: every test reads the same held text and none changes it.
class OpenApiDocument : public ::testing::Test {
 protected:
  static const json::object& root() {
    static const json::value doc = json::parse(ApenapiJson);
    return doc.as_object();
  }
  static const json::object& paths() { return root().at("paths").as_object(); }
  static const json::object& schemas() { return root().at("components").at("schemas").as_object(); }
  static const json::object& operation(const ExpectedOperation& op) {
    return paths().at(op.path).at(op.method).as_object();
  }
};

TEST(OpenApiText, IsValidJsonIndentedWithTwoSpaces) {
  boost::system::error_code ec;
  const json::value doc = json::parse(ApenapiJson, ec);
  ASSERT_FALSE(ec) << ec.message();
  ASSERT_TRUE(doc.is_object());
  EXPECT_TRUE(ApenapiJson.starts_with("{\n  \"openapi\": \"3.0.3\",\n  \"info\": {\n    \""));
}

TEST(OpenApiText, EachPathKeyAppearsOnce) {
  // The parser keeps only one of two equal keys, so a duplicated path would silently hide
  // its first operations; count the keys in the raw text instead.
  for (const auto& op : expectedOperations()) {
    const std::string key = "\n    \"" + op.path + "\": {";
    std::size_t count = 0;
    for (auto at = ApenapiJson.find(key); at != std::string_view::npos;
         at = ApenapiJson.find(key, at + 1)) {
      ++count;
    }
    EXPECT_EQ(count, 1u) << op.path;
  }
}

TEST_F(OpenApiDocument, TopLevelMembersInOrderWithoutGlobalSecurity) {
  EXPECT_EQ(keysOf(root()), (std::vector<std::string>{"openapi", "info", "servers", "tags", "paths",
                                                      "components"}));
  EXPECT_EQ(root().at("openapi"), "3.0.3");
  EXPECT_FALSE(root().contains("security"));
}

TEST_F(OpenApiDocument, InfoAndServer) {
  const auto& info = root().at("info").as_object();
  EXPECT_EQ(info.at("title"), "orvane API");
  EXPECT_EQ(info.at("description"),
            "Authentication, user management, and repository time tracking API");
  EXPECT_EQ(info.at("version"), "1.0.0");
  EXPECT_EQ(info.at("contact").at("name"), "API Support");
  EXPECT_FALSE(info.at("contact").at("email").as_string().empty());

  const auto& servers = root().at("servers").as_array();
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(servers[0].at("url"), "http://localhost:3000");
  EXPECT_EQ(servers[0].at("description"), "Development server");
}

TEST_F(OpenApiDocument, TagsInOrderWithTheirDescriptions) {
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Health", "Health check endpoints"},
      {"Auth", "Authentication endpoints (under /api/v1/public/auth)"},
      {"Languages", "Language and translation endpoints"},
      {"Repo",
       "Repository time tracking data endpoints (under /api/v1/restricted/repo, requires "
       "authentication)"},
      {"Admin", "Admin-only endpoints"},
      {"Settings", "Application settings and configuration endpoints"},
      {"Products",
       "Product text endpoints (under /api/v1/restricted/product-description, requires "
       "authentication)"},
  };
  std::vector<std::pair<std::string, std::string>> actual;
  for (const auto& tag : root().at("tags").as_array()) {
    actual.emplace_back(tag.at("name").as_string(), tag.at("description").as_string());
  }
  EXPECT_EQ(actual, expected);
}

TEST_F(OpenApiDocument, OperationsInDocumentOrder) {
  std::vector<std::string> actual;
  for (const auto& [path, item] : paths()) {
    for (const auto& [method, op] : item.as_object()) {
      actual.push_back(std::string(method) + " " + std::string(path) + " " +
                       std::string(op.at("operationId").as_string()));
    }
  }
  std::vector<std::string> expected;
  for (const auto& op : expectedOperations()) {
    expected.push_back(op.method + " " + op.path + " " + op.operationId);
  }
  EXPECT_EQ(actual, expected);
}

TEST_F(OpenApiDocument, OperationsCarryTheirTagSummaryAndResponses) {
  std::set<std::string> declaredTags;
  for (const auto& tag : root().at("tags").as_array()) {
    declaredTags.emplace(tag.at("name").as_string());
  }
  for (const auto& expected : expectedOperations()) {
    SCOPED_TRACE(expected.operationId);
    const auto& op = operation(expected);
    for (const char* member : {"tags", "summary", "description", "operationId", "responses"}) {
      EXPECT_TRUE(op.contains(member)) << member;
    }
    EXPECT_EQ(stringsOf(op.at("tags")), std::vector<std::string>{expected.tag});
    EXPECT_TRUE(declaredTags.contains(expected.tag));
    EXPECT_EQ(op.at("summary"), json::string(expected.summary));
    EXPECT_FALSE(op.at("description").as_string().empty());
    EXPECT_EQ(keysOf(op.at("responses").as_object()), expected.statuses);
  }
}

TEST_F(OpenApiDocument, ErrorResponsesUseTheErrorSchema) {
  for (const auto& expected : expectedOperations()) {
    for (const auto& [status, response] : operation(expected).at("responses").as_object()) {
      if (status.front() != '4' && status.front() != '5') continue;
      EXPECT_EQ(response.at("content").at("application/json").at("schema").at("$ref"),
                "#/components/schemas/Error")
          << expected.operationId << " " << status;
    }
  }
}

TEST_F(OpenApiDocument, ParametersAreQueryParametersAsListed) {
  for (const auto& expected : expectedOperations()) {
    SCOPED_TRACE(expected.operationId);
    const auto& op = operation(expected);
    if (expected.params.empty()) {
      EXPECT_FALSE(op.contains("parameters"));
      continue;
    }
    const auto& params = op.at("parameters").as_array();
    ASSERT_EQ(params.size(), expected.params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
      EXPECT_EQ(params[i].at("name"), json::string(expected.params[i].name));
      EXPECT_EQ(params[i].at("in"), "query");
      EXPECT_EQ(params[i].at("required").as_bool(), expected.params[i].required)
          << expected.params[i].name;
      EXPECT_TRUE(params[i].at("schema").as_object().contains("type"));
    }
  }
}

TEST_F(OpenApiDocument, RequestBodiesAsListed) {
  for (const auto& expected : expectedOperations()) {
    SCOPED_TRACE(expected.operationId);
    const auto& op = operation(expected);
    if (expected.body == Body::None) {
      EXPECT_FALSE(op.contains("requestBody"));
      continue;
    }
    ASSERT_TRUE(op.contains("requestBody"));
    const auto& body = op.at("requestBody");
    EXPECT_EQ(body.at("required").as_bool(), expected.body == Body::Required);
    EXPECT_TRUE(body.at("content").as_object().contains("application/json"));
  }
}

TEST_F(OpenApiDocument, OnlyTheSignedInOperationsRequireTheCookie) {
  for (const auto& expected : expectedOperations()) {
    SCOPED_TRACE(expected.operationId);
    const auto& op = operation(expected);
    if (!expected.cookieAuth) {
      EXPECT_FALSE(op.contains("security"));
      continue;
    }
    ASSERT_TRUE(op.contains("security"));
    EXPECT_EQ(op.at("security"), json::parse(R"([{"CookieAuth": []}])"));
  }
}

TEST_F(OpenApiDocument, SchemasInOrderWithTheirPropertiesAndRequiredLists) {
  std::vector<std::string> expectedNames;
  for (const auto& schema : expectedSchemas())
    expectedNames.push_back(schema.name);
  EXPECT_EQ(keysOf(schemas()), expectedNames);

  for (const auto& expected : expectedSchemas()) {
    SCOPED_TRACE(expected.name);
    if (!schemas().contains(expected.name)) continue;
    const auto& schema = schemas().at(expected.name).as_object();
    EXPECT_EQ(schema.at("type"), "object");
    const auto& properties = schema.at("properties").as_object();
    EXPECT_EQ(keysOf(properties), expected.properties);
    for (const auto& [name, property] : properties) {
      EXPECT_TRUE(property.as_object().contains("type") || property.as_object().contains("$ref"))
          << name;
    }
    if (expected.required.empty()) {
      EXPECT_FALSE(schema.contains("required"));
    } else {
      ASSERT_TRUE(schema.contains("required"));
      EXPECT_EQ(stringsOf(schema.at("required")), expected.required);
    }
  }
}

TEST_F(OpenApiDocument, PropertyTypesAndFormatsThatClientsRelyOn) {
  struct Case {
    std::string schema;
    std::string property;
    std::string type;
    std::string format;  // empty: no format
  };
  const std::vector<Case> cases = {
      {"LoginRequest", "email", "string", "email"},
      {"LoginRequest", "password", "string", "password"},
      {"AuthResponse", "expires_in", "integer", "int64"},
      {"UserSession", "user_id", "integer", "uint"},
      {"Language", "id", "integer", "uint64"},
      {"Language", "rtl", "boolean", ""},
      {"Language", "is_default", "boolean", ""},
      {"Language", "active", "boolean", ""},
      {"QuarterData", "time", "number", "double"},
      {"IssueTimeSummary", "created_date", "string", "date"},
      {"IssueTimeSummary", "total_hours_spent", "number", "double"},
      {"PaginatedIssues", "items", "array", ""},
      {"PaginatedIssues", "items_count", "integer", ""},
      {"ServerSettings", "port", "integer", ""},
      {"AuthSettings", "jwt_expiration", "integer", ""},
      {"AuthSettings", "refresh_expiration", "integer", ""},
      {"FeatureFlags", "email_enabled", "boolean", ""},
      {"FeatureFlags", "oauth_google", "boolean", ""},
      {"VersionInfo", "build_date", "string", "date-time"},
      {"AdminUser", "user_id", "integer", "uint64"},
      {"AdminUser", "is_active", "boolean", ""},
      {"AdminUser", "email_verified", "boolean", ""},
      {"AdminUser", "approved", "boolean", ""},
      {"AdminUser", "approved_at", "string", "date-time"},
      {"AdminUser", "last_login_at", "string", "date-time"},
      {"AdminUserPage", "items", "array", ""},
      {"AdminUserPage", "count", "integer", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.schema + "." + c.property);
    const auto& property = schemas().at(c.schema).at("properties").at(c.property).as_object();
    EXPECT_EQ(property.at("type"), json::string(c.type));
    if (c.format.empty()) {
      EXPECT_FALSE(property.contains("format"));
    } else {
      EXPECT_EQ(property.at("format"), json::string(c.format));
    }
  }
  EXPECT_EQ(schemas().at("UserSession").at("properties").at("role").at("enum"),
            json::parse(R"(["user", "admin"])"));
  EXPECT_EQ(schemas().at("AuthResponse").at("properties").at("token_type").at("example"), "Bearer");
  EXPECT_EQ(schemas().at("PaginatedIssues").at("properties").at("items").at("items").at("$ref"),
            "#/components/schemas/IssueTimeSummary");
}

void collectRefs(const json::value& value, std::vector<std::string>& refs) {
  if (const auto* obj = value.if_object()) {
    for (const auto& [key, member] : *obj) {
      if (key == "$ref") {
        refs.emplace_back(member.as_string());
      } else {
        collectRefs(member, refs);
      }
    }
  } else if (const auto* arr = value.if_array()) {
    for (const auto& item : *arr)
      collectRefs(item, refs);
  }
}

TEST_F(OpenApiDocument, EveryReferenceNamesAnExistingSchema) {
  std::vector<std::string> refs;
  collectRefs(root(), refs);
  ASSERT_FALSE(refs.empty());
  for (const auto& ref : refs) {
    ASSERT_TRUE(ref.starts_with(kSchemaRefPrefix)) << ref;
    EXPECT_TRUE(schemas().contains(ref.substr(kSchemaRefPrefix.size()))) << ref;
  }
}

TEST_F(OpenApiDocument, SecuritySchemes) {
  const auto& schemes = root().at("components").at("securitySchemes").as_object();
  EXPECT_EQ(keysOf(schemes), (std::vector<std::string>{"CookieAuth", "BearerAuth"}));
  const auto& cookie = schemes.at("CookieAuth");
  EXPECT_EQ(cookie.at("type"), "apiKey");
  EXPECT_EQ(cookie.at("in"), "cookie");
  EXPECT_EQ(cookie.at("name"), "access_token");
  const auto& bearer = schemes.at("BearerAuth");
  EXPECT_EQ(bearer.at("type"), "http");
  EXPECT_EQ(bearer.at("scheme"), "bearer");
  EXPECT_EQ(bearer.at("bearerFormat"), "JWT");
}

TEST(SwaggerPage, LoadsSwaggerUiForTheServedDocument) {
  const std::string_view page = general::swaggerHTML;
  EXPECT_TRUE(page.starts_with("\n<!DOCTYPE html>\n<html lang=\"en\">"));
  for (std::string_view needle : {
           R"(<meta charset="UTF-8">)",
           R"(content="width=device-width, initial-scale=1.0")",
           "<title>API Documentation</title>",
           "swagger-ui-dist@5.11.0/swagger-ui.css",
           R"(swagger-ui-dist@5.11.0/swagger-ui-bundle.js" charset="UTF-8")",
           R"(swagger-ui-dist@5.11.0/swagger-ui-standalone-preset.js" charset="UTF-8")",
           R"(<div id="swagger-ui"></div>)",
           R"(url: "/openapi.json")",
           R"(dom_id: "#swagger-ui")",
           "deepLinking: true",
           "SwaggerUIBundle.presets.apis",
           "SwaggerUIStandalonePreset",
           R"(layout: "StandaloneLayout")",
           "window.ui = SwaggerUIBundle(",
       }) {
    EXPECT_NE(page.find(needle), std::string_view::npos) << needle;
  }
  EXPECT_TRUE(page.ends_with("</html>\n"));
}

}  // namespace
}  // namespace api
