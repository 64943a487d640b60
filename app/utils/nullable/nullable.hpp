#pragma once

#include <optional>
#include <utility>

/// Optional values built from plain ones.
namespace nullable {

/// `v` as an engaged optional, whatever its value: a count of 0 passed through it is still
/// written out.
template <class T>
std::optional<T> GetNil(T v) {
  return std::optional<T>(std::in_place, std::move(v));
}

}  // namespace nullable
