/*
 * Builds immutable shared records; wrapping links a new record to its cause's, and matching walks
 * that chain comparing record addresses, so equal texts alone never match.
 */
#include "platform/core/error.hpp"

namespace platform {

Error Error::make(std::string text) {
  return Error(std::make_shared<const Data>(Data{std::move(text), nullptr, 0}));
}

Error Error::wrap(std::string_view format, const Error& cause) {
  std::string text;
  const auto at = format.find("%w");
  if (at == std::string_view::npos) {
    text.append(format).append(": ").append(cause.text());
  } else {
    text.append(format.substr(0, at)).append(cause.text()).append(format.substr(at + 2));
  }
  return Error(std::make_shared<const Data>(Data{std::move(text), cause.data_, 0}));
}

Error Error::http(int status, std::string text) {
  return Error(std::make_shared<const Data>(Data{std::move(text), nullptr, status}));
}

std::optional<Error> Error::cause() const {
  if (!data_->cause) return std::nullopt;
  // Shares the stored record instead of copying it, so the returned error still equals the one
  // that was wrapped.
  return Error(data_->cause);
}

bool Error::is(const Error& target) const {
  for (const Data* d = data_.get(); d != nullptr; d = d->cause.get()) {
    if (d == target.data_.get()) return true;
  }
  return false;
}

}  // namespace platform
