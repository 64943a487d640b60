#pragma once

#include "platform/http/router.hpp"

namespace middleware {

/// Sets the cross-origin headers on every response and answers OPTIONS itself with 200 "OK".
platform::http::Handler CORSMiddleware();

}  // namespace middleware
