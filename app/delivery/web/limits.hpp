#pragma once

#include "app/config/config.hpp"
#include "platform/http/limits.hpp"

namespace web {

/// The server's connection limits from the configuration: each value above zero as given (the
/// memory sizes in MiB), every other one at the framework's default.
platform::http::Limits HTTPLimits(const config::LimitsConfig& cfg);

}  // namespace web
