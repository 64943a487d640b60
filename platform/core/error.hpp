#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace platform {

/// An error value: a message text and an optional wrapped cause. Copies share identity, so a
/// sentinel made once with `Error::make` can be recognised anywhere in a chain with `is`.
class Error final {
 public:
  /// A new error with its own identity.
  static Error make(std::string text);
  /// Wraps `cause` in the "%w" manner: the first "%w" of `format` is replaced by the cause's
  /// text (a format without "%w" gets ": " and the cause's text appended).
  static Error wrap(std::string_view format, const Error& cause);
  /// A framework HTTP error (not found, method not allowed, ...) with its status code.
  static Error http(int status, std::string text);

  /// The full message text.
  [[nodiscard]] const std::string& text() const { return data_->text; }
  /// The wrapped cause, if any.
  [[nodiscard]] std::optional<Error> cause() const;
  /// True when this error or any error it wraps is `target` itself.
  [[nodiscard]] bool is(const Error& target) const;
  /// The HTTP status of a framework error made with `http`; 0 for every other error, also for
  /// one that wraps a framework error.
  [[nodiscard]] int httpStatus() const { return data_->httpStatus; }

  friend bool operator==(const Error& a, const Error& b) { return a.data_ == b.data_; }

 private:
  struct Data {
    std::string text;
    std::shared_ptr<const Data> cause;
    int httpStatus = 0;
  };
  explicit Error(std::shared_ptr<const Data> data) : data_(std::move(data)) {}

  std::shared_ptr<const Data> data_;
};

/// Either a value or an error.
template <class T>
class [[nodiscard]] Result final {
 public:
  Result(T value)
      : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Result(Error error)
      : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT(google-explicit-constructor)

  [[nodiscard]] bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  [[nodiscard]] const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

/// Success or an error.
template <>
class [[nodiscard]] Result<void> final {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  [[nodiscard]] bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  [[nodiscard]] const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

using Status = Result<void>;

/// The success value of `Status`.
inline Status okStatus() {
  return {};
}

}  // namespace platform
