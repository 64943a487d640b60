#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include <boost/json/string.hpp>
#include <boost/json/value.hpp>

#include "platform/core/time.hpp"

/// The JSON values the restricted endpoints read from bodies and write into answers.
namespace restricted {

/// A positive id of a JSON body that fits the signed 64-bit range the database's ids use.
inline std::optional<std::uint64_t> idOf(const boost::json::value& v) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (v.is_int64() && v.get_int64() > 0) return static_cast<std::uint64_t>(v.get_int64());
  if (v.is_uint64() && v.get_uint64() > 0 && v.get_uint64() <= kMax) return v.get_uint64();
  return std::nullopt;
}

/// A time as the answers write it (RFC 3339 with nanoseconds), or null.
inline boost::json::value timeOrNull(const std::optional<platform::TimePoint>& t) {
  if (!t) return nullptr;
  return boost::json::string(platform::formatRFC3339Nano(*t));
}

}  // namespace restricted
