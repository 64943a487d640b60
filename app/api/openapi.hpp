#pragma once

#include <string_view>

/// The hand-written description of the server's HTTP API.
namespace api {

/// The OpenAPI 3.0.3 document, as served at /openapi.json and rendered by the documentation
/// page. It is kept by hand in app/api/openapi.json, which the build compiles in; a unit test
/// holds it to the registered routes.
extern const std::string_view kOpenApiDocument;

}  // namespace api
