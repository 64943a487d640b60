#pragma once

#include "platform/http/router.hpp"

namespace middleware {

/// Catches an exception escaping any later entry and turns it into an error carrying its text,
/// which the error handler answers with 500. Registered first, so the request log sits inside it
/// and a request that throws leaves no request log line.
platform::http::Handler Recover();

}  // namespace middleware
