/*
 * Checks the embedded OpenAPI text against the routes a server really registers, and against
 * itself. Two data sets are built on first use and shared by the tests: the parsed document behind
 * `root()` and the route table behind `registeredRoutes()`. The route tests compare them in both
 * directions, with `notApiRoutes()` as the table of permitted differences. The remaining tests
 * walk the document's operations, references and security schemes, and some search the raw text
 * for what parsing would hide. The last test looks for fixed fragments in the Swagger page. No
 * test changes the shared data, so they can run in any order.
 */
#include "app/api/openapi.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "app/config/config.hpp"
#include "app/delivery/web/general/swagger_html.hpp"
#include "app/delivery/web/server.hpp"
#include "platform/http/app.hpp"
#include "platform/http/router.hpp"

namespace api {
namespace {

namespace json = boost::json;
using platform::http::Method;
using platform::http::RouteEntry;

// What the server registers that is no operation of the API: the documentation itself, the
// icon and the front end's pages and files.
const std::vector<RouteEntry>& notApiRoutes() {
  // The last member is the subtree flag. Only "/" has it set, so the exception covers the
  // catch-all and not a plain route at "/".
  static const std::vector<RouteEntry> routes = {
      {Method::Get, "/favicon.ico", false},    {Method::Get, "/openapi.json", false},
      {Method::Get, "/swagger", false},        {Method::Get, "/swagger/index.html", false},
      {Method::Get, "/swagger/assets", false}, {Method::Get, "/", true},
  };
  return routes;
}

// All three members count: {Get, "/", true} and {Get, "/", false} are different routes.
bool sameRoute(const RouteEntry& a, const RouteEntry& b) {
  return a.method == b.method && a.pattern == b.pattern && a.subtree == b.subtree;
}

std::string describe(const RouteEntry& route) {
  return std::string(platform::http::methodName(route.method)) + " " + route.pattern +
         (route.subtree ? "/*" : "");
}

// The routes as the process registers them, read once from a server set up without a database.
const std::vector<RouteEntry>& registeredRoutes() {
  // The lambda returns the routes by value, so the table outlives the app and the server, which
  // are destroyed when it ends.
  static const std::vector<RouteEntry> routes = [] {
    platform::http::App app(web::customErrorHandler);
    web::Server server(app, config::Config{}, web::Database::None);
    const auto st = server.Setup();
    // ASSERT_TRUE cannot be used in a lambda that returns a value. If setup fails, the test that
    // asks for the routes first reports it, and the later ones compare against whatever was
    // registered by then.
    EXPECT_TRUE(st) << st.error().text();
    return app.router().routes();
  }();
  return routes;
}

// One operation of the document: its method and path item key.
struct Operation {
  std::string method;  // as the document writes it: "get"
  std::string path;
  // Points into the static document of `root()`, which is never modified, so it stays valid
  // however often an Operation is copied.
  const json::object* body;
};

// A document that does not parse, or is no object, throws here and fails the calling test without
// saying much; IsValidJsonIndentedWithTwoSpaces parses for itself to report the parser's message.
const json::object& root() {
  static const json::value doc = json::parse(kOpenApiDocument);
  return doc.as_object();
}

std::vector<Operation> documentedOperations() {
  std::vector<Operation> out;
  for (const auto& [path, item] : root().at("paths").as_object()) {
    // Every member of a path item is taken for an operation. A "parameters" list or a "summary"
    // shared by the whole path would make `as_object` throw, so such things have to be written in
    // each operation.
    for (const auto& [method, op] : item.as_object()) {
      out.push_back({std::string(method), std::string(path), &op.as_object()});
    }
  }
  return out;
}

std::string upper(std::string text) {
  // The lambda takes unsigned char because std::toupper is undefined for negative values, which a
  // plain char may hold; `lower` does the same.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

TEST(OpenApiText, IsValidJsonIndentedWithTwoSpaces) {
  boost::system::error_code ec;
  // The overload with an error code does not throw, so the message can be printed.
  const json::value doc = json::parse(kOpenApiDocument, ec);
  ASSERT_FALSE(ec) << ec.message();
  ASSERT_TRUE(doc.is_object());
  EXPECT_TRUE(kOpenApiDocument.starts_with("{\n  \"openapi\": \"3.0.3\",\n  \"info\": {\n    \""));
}

TEST(OpenApiText, EachPathKeyAppearsOnce) {
  // The parser keeps only one of two equal keys, so a duplicated path would silently hide the
  // operations of the other; count the keys in the raw text instead.
  for (const auto& [path, item] : root().at("paths").as_object()) {
    // Four spaces are two levels of indentation, where the path keys stand. The closing quote
    // keeps "/a" from matching "/a/b". A change of the indentation gives a count of 0 and fails
    // too.
    const std::string key = "\n    \"" + std::string(path) + "\": {";
    std::size_t seen = 0;
    for (auto at = kOpenApiDocument.find(key); at != std::string_view::npos;
         at = kOpenApiDocument.find(key, at + 1)) {
      ++seen;
    }
    EXPECT_EQ(seen, 1u) << path;
  }
}

TEST(OpenApiDocument, TopLevelMembersInOrderWithoutGlobalSecurity) {
  std::vector<std::string> keys;
  for (const auto& member : root())
    keys.emplace_back(member.key());
  // Boost.JSON objects iterate in insertion order, so comparing vectors checks the order as well.
  // A top-level "security" member would show up as an extra key.
  EXPECT_EQ(keys, (std::vector<std::string>{"openapi", "info", "servers", "tags", "paths",
                                            "components"}));
  EXPECT_EQ(root().at("openapi"), "3.0.3");
}

TEST(OpenApiRoutes, EveryRegisteredApiRouteIsDocumented) {
  const auto& paths = root().at("paths").as_object();
  for (const auto& route : registeredRoutes()) {
    if (std::any_of(notApiRoutes().begin(), notApiRoutes().end(),
                    [&](const RouteEntry& other) { return sameRoute(route, other); })) {
      continue;
    }
    // An operation names one path; a subtree below the API could not be described.
    if (route.subtree) {
      ADD_FAILURE() << describe(route) << ": a subtree route";
      continue;
    }
    // The pattern is looked up as written, with no folding, so the document's key must equal it
    // character for character.
    const auto* item = paths.if_contains(route.pattern);
    EXPECT_TRUE(item != nullptr &&
                item->as_object().contains(lower(platform::http::methodName(route.method))))
        << describe(route) << ": not documented";
  }
}

TEST(OpenApiRoutes, EveryDocumentedOperationIsServedByItsOwnRoute) {
  for (const auto& op : documentedOperations()) {
    SCOPED_TRACE(op.method + " " + op.path);
    const auto method = platform::http::parseMethod(upper(op.method));
    if (!method) {
      ADD_FAILURE() << "no request method";
      // Folding must leave the path unchanged.
      continue;
    }
    // Paths are written the way the router compares them, so the document shows what is served.
    EXPECT_EQ(platform::http::foldPath(op.path), op.path);
    // A route of its own: the front end's catch-all would answer any path with its entry page.
    const RouteEntry wanted{*method, op.path, false};
    EXPECT_TRUE(std::any_of(registeredRoutes().begin(), registeredRoutes().end(),
                            [&](const RouteEntry& route) { return sameRoute(route, wanted); }))
        << "no route";
  }
}

TEST(OpenApiRoutes, TheRoutesLeftOutOfTheDocumentAreRegistered) {
  // An entry of the table that no longer exists would hide a new route of the same name.
  for (const auto& left : notApiRoutes()) {
    EXPECT_TRUE(std::any_of(registeredRoutes().begin(), registeredRoutes().end(),
                            [&](const RouteEntry& route) { return sameRoute(route, left); }))
        << describe(left);
  }
}

TEST(OpenApiDocument, OperationIdsAreUnique) {
  std::set<std::string> seen;
  for (const auto& op : documentedOperations()) {
    const auto* id = op.body->if_contains("operationId");
    // Has to be an ASSERT, since the next line dereferences `id`.
    ASSERT_NE(id, nullptr) << op.method << " " << op.path;
    // `second` is false when the set already holds the id.
    EXPECT_TRUE(seen.emplace(id->as_string()).second) << id->as_string();
  }
}

TEST(OpenApiDocument, EveryDeclaredTagIsUsedAndEveryUsedTagDeclared) {
  std::set<std::string> declared;
  for (const auto& tag : root().at("tags").as_array()) {
    EXPECT_FALSE(tag.at("description").as_string().empty()) << tag.at("name");
    declared.emplace(tag.at("name").as_string());
  }
  std::set<std::string> used;
  for (const auto& op : documentedOperations()) {
    for (const auto& tag : op.body->at("tags").as_array()) {
      // Checked per operation to name the one at fault; the comparison of the two sets at the end
      // adds the declared tags that nothing uses.
      EXPECT_TRUE(declared.contains(std::string(tag.as_string())))
          << op.method << " " << op.path << ": " << tag;
      used.emplace(tag.as_string());
    }
  }
  EXPECT_EQ(used, declared);
}

TEST(OpenApiDocument, OperationsDescribeThemselvesAndTheirAnswers) {
  for (const auto& op : documentedOperations()) {
    SCOPED_TRACE(op.method + " " + op.path);
    for (const char* member : {"summary", "description"}) {
      // Stops before `at`, which would throw on a missing member without naming the operation.
      ASSERT_TRUE(op.body->contains(member)) << member;
      EXPECT_FALSE(op.body->at(member).as_string().empty()) << member;
    }
    const auto& responses = op.body->at("responses").as_object();
    EXPECT_FALSE(responses.empty());
    for (const auto& [status, response] : responses) {
      EXPECT_FALSE(response.at("description").as_string().empty()) << status;
      // Every refusal is the {"error": text} envelope.
      if (status.front() != '4' && status.front() != '5') continue;
      // Statuses are strings, so the first character gives the class: "404" is checked, "200" and
      // "default" are not. A refusal without JSON content makes `at` throw, which fails the test
      // as well.
      EXPECT_EQ(response.at("content").at("application/json").at("schema").at("$ref"),
                "#/components/schemas/Error")
          << status;
    }
  }
}

TEST(OpenApiDocument, ParametersAreTypedQueryParameters) {
  for (const auto& op : documentedOperations()) {
    const auto* params = op.body->if_contains("parameters");
    if (params == nullptr) continue;
    for (const auto& param : params->as_array()) {
      SCOPED_TRACE(op.method + " " + op.path + " " + std::string(param.at("name").as_string()));
      // Path parameters are refused, and so are parameters given by "$ref", which have no "name"
      // of their own. "required" must be written out even when it is false.
      EXPECT_EQ(param.at("in"), "query");
      EXPECT_TRUE(param.at("required").is_bool());
      EXPECT_TRUE(param.at("schema").as_object().contains("type"));
    }
  }
}

TEST(OpenApiDocument, SecurityRequirementsNameDeclaredSchemes) {
  const auto& schemes = root().at("components").at("securitySchemes").as_object();
  for (const auto& op : documentedOperations()) {
    const auto* security = op.body->if_contains("security");
    if (security == nullptr) continue;
    for (const auto& requirement : security->as_array()) {
      for (const auto& [scheme, scopes] : requirement.as_object()) {
        EXPECT_TRUE(schemes.contains(scheme)) << op.method << " " << op.path << ": " << scheme;
        // OpenAPI 3.0 uses scopes for OAuth2 and OpenID Connect only; other schemes list none.
        EXPECT_TRUE(scopes.as_array().empty());
      }
    }
  }
}

TEST(OpenApiDocument, SecuritySchemesAreWhereTheGuardReadsTheToken) {
  // The expected values are literals, so renaming the cookie or a scheme means changing them here
  // too.
  const auto& schemes = root().at("components").at("securitySchemes").as_object();
  const auto& cookie = schemes.at("CookieAuth");
  EXPECT_EQ(cookie.at("type"), "apiKey");
  EXPECT_EQ(cookie.at("in"), "cookie");
  EXPECT_EQ(cookie.at("name"), "access_token");
  const auto& bearer = schemes.at("BearerAuth");
  EXPECT_EQ(bearer.at("type"), "http");
  EXPECT_EQ(bearer.at("scheme"), "bearer");
  EXPECT_EQ(bearer.at("bearerFormat"), "JWT");
}

// The value `ref` ("#/a/b", with ~1 for '/' and ~0 for '~') points to, or null.
const json::value* resolve(const json::value& doc, std::string_view ref) {
  if (!ref.starts_with("#/")) return nullptr;
  ref.remove_prefix(2);
  const json::value* at = &doc;
  while (at != nullptr) {
    // Without a further '/', `find` gives npos and the token runs to the end of `ref`.
    const size_t end = std::min(ref.find('/'), ref.size());
    std::string token;
    for (size_t i = 0; i < end; ++i) {
      // Escapes are decoded in one pass, so "~01" becomes "~1" and not "/". A '~' before anything
      // else is kept as it is.
      if (ref[i] == '~' && i + 1 < end && (ref[i + 1] == '0' || ref[i + 1] == '1')) {
        token += ref[++i] == '0' ? '~' : '/';
      } else {
        token += ref[i];
      }
    }
    const auto* obj = at->if_object();
    // Arrays and scalars have no members here, so a path through them ends in null.
    at = obj == nullptr ? nullptr : obj->if_contains(token);
    if (end == ref.size()) return at;
    // Drops the token and its slash: "b~1c/d~0e" yields "b/c" and leaves "d~0e". After a trailing
    // slash the next token is empty and is looked up as the key "".
    ref.remove_prefix(end + 1);
  }
  return nullptr;
}

// Collects in document order and keeps duplicates. The value of a "$ref" must be a string,
// otherwise `as_string` throws.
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

TEST(OpenApiRefs, ResolvePointersWithEscapes) {
  const json::value doc = json::parse(R"({"a": {"b/c": {"d~e": 1}, "f": [2]}})");
  EXPECT_EQ(*resolve(doc, "#/a/b~1c/d~0e"), 1);
  // An unescaped slash separates tokens, so this looks for "b", while the key is "b/c".
  EXPECT_EQ(resolve(doc, "#/a/b/c"), nullptr);
  EXPECT_EQ(resolve(doc, "#/a/missing"), nullptr);
  EXPECT_EQ(resolve(doc, "#/a/f/0"), nullptr);  // the document's references name objects only
  EXPECT_EQ(resolve(doc, "other.json#/a"), nullptr);
}

TEST(OpenApiRefs, EveryReferenceResolvesToASchemaObject) {
  static const json::value doc = json::parse(kOpenApiDocument);
  std::vector<std::string> refs;
  collectRefs(doc, refs);
  for (const auto& ref : refs) {
    const json::value* target = resolve(doc, ref);
    // Ends the test at the first dangling reference, because the next line dereferences `target`.
    ASSERT_NE(target, nullptr) << ref;
    EXPECT_TRUE(target->is_object()) << ref;
  }
}

TEST(OpenApiRefs, EverySchemaIsReferenced) {
  // A schema nothing refers to is left over from operations that are gone.
  static const json::value doc = json::parse(kOpenApiDocument);
  std::vector<std::string> refs;
  collectRefs(doc, refs);
  const std::set<std::string> referenced(refs.begin(), refs.end());
  for (const auto& [name, schema] : root().at("components").at("schemas").as_object()) {
    // The name is appended without escaping, which is enough because OpenAPI component names
    // cannot contain '/' or '~'. References from within other schemas count too.
    EXPECT_TRUE(referenced.contains("#/components/schemas/" + std::string(name))) << name;
  }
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
    // Each fragment is searched from the start of the page, so their order is not checked. The
    // library version is part of three of them and has to change together with the page.
    EXPECT_NE(page.find(needle), std::string_view::npos) << needle;
  }
  EXPECT_TRUE(page.ends_with("</html>\n"));
}

}  // namespace
}  // namespace api
