#include "app/api/openapi.hpp"

// Made by the build from app/api/openapi.json.
#include "generated/openapi_json.hpp"

namespace api {

constinit const std::string_view kOpenApiDocument{kOpenApiJson, sizeof(kOpenApiJson) - 1};

}  // namespace api
