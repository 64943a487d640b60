#pragma once

// Comparing JSON values read by Boost.JSON, for the targets that parse JSON twice.

#include <algorithm>
#include <cmath>
#include <limits>

#include <boost/json/value.hpp>

namespace fuzz {

/// True when no number in `v` is infinite or NaN. Boost.JSON reads numbers beyond double's
/// range as infinities ("1e400") and zero with a huge exponent as NaN ("0e400"), and writes
/// them as "Infinity" and "NaN", which no JSON parser reads.
inline bool allFinite(const boost::json::value& v) {
  if (v.is_double()) return std::isfinite(v.get_double());
  if (v.is_array()) {
    return std::all_of(v.get_array().begin(), v.get_array().end(),
                       [](const boost::json::value& e) { return allFinite(e); });
  }
  if (v.is_object()) {
    return std::all_of(v.get_object().begin(), v.get_object().end(),
                       [](const boost::json::key_value_pair& m) { return allFinite(m.value()); });
  }
  return true;
}

/// Equal values, where NaN equals NaN and doubles may differ by a few units in the last place:
/// Boost.JSON's reading of long decimals is not correctly rounded, so its own shortest form of
/// a double may read back one step away.
inline bool sameJson(const boost::json::value& a, const boost::json::value& b) {
  if (a.is_double() && b.is_double()) {
    const double x = a.get_double();
    const double y = b.get_double();
    if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
    return x == y || std::fabs(x - y) <= 4 * std::numeric_limits<double>::epsilon() *
                                             std::max(std::fabs(x), std::fabs(y));
  }
  if (a.kind() != b.kind()) return false;
  if (a.is_array()) {
    const auto& x = a.get_array();
    const auto& y = b.get_array();
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i) {
      if (!sameJson(x[i], y[i])) return false;
    }
    return true;
  }
  if (a.is_object()) {
    const auto& x = a.get_object();
    const auto& y = b.get_object();
    if (x.size() != y.size()) return false;
    for (const auto& member : x) {
      const auto* other = y.if_contains(member.key());
      if (other == nullptr || !sameJson(member.value(), *other)) return false;
    }
    return true;
  }
  return a == b;
}

}  // namespace fuzz
