#pragma once

#include <string_view>

namespace general {

/// The documentation page served at /swagger/index.html: Swagger UI, loaded from a content
/// delivery network, rendering the document at /openapi.json.
extern const std::string_view swaggerHTML;

}  // namespace general
