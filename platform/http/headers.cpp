#include "platform/http/headers.hpp"

#include <utility>

namespace platform::http {
namespace {

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::optional<std::string_view> Headers::get(std::string_view name) const {
  for (const auto& f : *this) {
    if (iequals(f.name, name)) return std::string_view(f.value);
  }
  return std::nullopt;
}

void Headers::set(std::string_view name, std::string_view value) {
  for (size_t i = 0; i < size_; ++i) {
    if (iequals(fields_[i].name, name)) {
      fields_[i].value.assign(value);
      removeFrom(i + 1, name);
      return;
    }
  }
  add(name, value);
}

void Headers::add(std::string_view name, std::string_view value) {
  if (size_ == fields_.size()) {
    fields_.push_back(Header{std::string(name), std::string(value)});
  } else {
    fields_[size_].name.assign(name);
    fields_[size_].value.assign(value);
  }
  ++size_;
}

void Headers::remove(std::string_view name) {
  removeFrom(0, name);
}

void Headers::removeFrom(size_t from, std::string_view name) {
  size_t kept = from;
  for (size_t i = from; i < size_; ++i) {
    if (iequals(fields_[i].name, name)) continue;
    if (kept != i) std::swap(fields_[kept], fields_[i]);
    ++kept;
  }
  size_ = kept;
}

}  // namespace platform::http
