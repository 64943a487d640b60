#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::http {

/// ASCII case-insensitive comparison, as header names and methods of routes need.
bool iequals(std::string_view a, std::string_view b);

/// One header field.
struct Header {
  std::string name;
  std::string value;
};

/// Header fields in the order they were added; names compare without letter case.
class Headers final {
 public:
  /// Room for the fields of a typical request or response from the start, so that adding them
  /// does not reallocate and move the vector several times.
  Headers() { fields_.reserve(kTypicalFields); }

  /// The first value of `name`, if present.
  [[nodiscard]] std::optional<std::string_view> get(std::string_view name) const;
  /// True when `name` is present.
  [[nodiscard]] bool has(std::string_view name) const { return get(name).has_value(); }
  /// Replaces every value of `name` with `value`.
  void set(std::string_view name, std::string value);
  /// Adds one more field, keeping those already present (Set-Cookie).
  void add(std::string name, std::string value);
  /// Removes every value of `name`.
  void remove(std::string_view name);
  void clear() { fields_.clear(); }

  [[nodiscard]] auto begin() const { return fields_.begin(); }
  [[nodiscard]] auto end() const { return fields_.end(); }
  [[nodiscard]] size_t size() const { return fields_.size(); }

 private:
  static constexpr size_t kTypicalFields = 8;
  std::vector<Header> fields_;
};

}  // namespace platform::http
