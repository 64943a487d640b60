#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::http {

/// True for a character a token may hold (tchar, RFC 9110, section 5.6.2).
bool isTokenChar(char c);

/// True when `s` is a token (RFC 9110, section 5.6.2): what field names and transfer codings
/// are made of.
bool isToken(std::string_view s);

/// True when `value` may be sent as a field value: it holds no CR, LF or NUL, which would end
/// the field or the head early and let the value add fields or a body of its own.
bool isSafeFieldValue(std::string_view value);

/// One header field.
struct Header {
  std::string name;
  std::string value;
};

/// Header fields in the order they were added; names compare without letter case.
///
/// Removed fields keep their slots: `clear()` and `remove()` only move them past the end, and
/// the next field added is copied into such a slot's strings. A connection that reuses one
/// container for each of its requests (or responses) therefore allocates for header text only
/// while its fields grow longer or more numerous than before.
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
  void set(std::string_view name, std::string_view value);
  /// Adds one more field, keeping those already present (Set-Cookie).
  void add(std::string_view name, std::string_view value);
  /// Removes every value of `name`.
  void remove(std::string_view name);
  /// Removes every field.
  void clear() {
    size_ = 0;
    maybeUnsafe_ = false;
  }
  /// False when every field added or set since the last `clear` may be sent as it is (see
  /// firstUnsafeField); true when one may not, or did before it was replaced or removed.
  [[nodiscard]] bool maybeUnsafe() const { return maybeUnsafe_; }

  [[nodiscard]] auto begin() const { return fields_.begin(); }
  [[nodiscard]] auto end() const { return fields_.begin() + static_cast<std::ptrdiff_t>(size_); }
  [[nodiscard]] size_t size() const { return size_; }

 private:
  static constexpr size_t kTypicalFields = 8;
  /// Removes the fields named `name` from index `from` on, keeping the others' order.
  void removeFrom(size_t from, std::string_view name);

  /// Notes a field that must not be sent. The check is made as fields come in, once each, so
  /// that checking a whole response before it goes out costs nothing when all is well.
  void noteField(std::string_view name, std::string_view value);

  std::vector<Header> fields_;  ///< [0, size_) are the fields; the rest are slots to reuse
  size_t size_ = 0;
  bool maybeUnsafe_ = false;
};

/// The name of the first field of `headers` that must not be sent: a name that is no token or a
/// value that is not safe (see isSafeFieldValue). Nothing when every field may go out.
std::optional<std::string_view> firstUnsafeField(const Headers& headers);

}  // namespace platform::http
