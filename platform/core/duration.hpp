#pragma once

#include <chrono>
#include <string>

namespace platform {

/// A duration in the usual compact notation: "0s", "850ns", "1.5µs", "1.234567ms", "2.5s",
/// "1m30s", "1h0m0s" (the largest units first, fractions without trailing zeros).
std::string formatDuration(std::chrono::nanoseconds d);

}  // namespace platform
