/*
 * Stores header fields in order and tells which may go on the wire. Both add and set pass the
 * field through noteField, which raises a flag that only clear() lowers; firstUnsafeField walks
 * the fields only when that flag is up. size_ marks the live fields, and the slots past it keep
 * their strings for add to overwrite.
 */
#include "platform/http/headers.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/core/text.hpp"

namespace platform::http {

namespace {

constexpr auto kTokenChars = [] {
  std::array<bool, 256> table{};
  for (int c = '0'; c <= '9'; ++c)
    table[c] = true;
  for (int c = 'a'; c <= 'z'; ++c)
    table[c] = table[c - 'a' + 'A'] = true;
  for (const char c : std::string_view("!#$%&'*+-.^_`|~"))
    table[static_cast<unsigned char>(c)] = true;
  return table;
}();

}  // namespace

bool isTokenChar(char c) {
  // Where char is signed, a byte such as 0xE9 would be a negative index without the cast.
  return kTokenChars[static_cast<unsigned char>(c)];
}

bool isToken(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, isTokenChar);
}

bool isSafeFieldValue(std::string_view value) {
  // Eight bytes at a time: whether any is below 0x20 (a control character), then, only then,
  // which one. Every field of every response comes through here.
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = 0x8080808080808080;
  size_t i = 0;
  for (; i + 8 <= value.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, value.data() + i, 8);
    // A byte below 0x20 gets its high bit set by the subtraction (0x09 becomes 0xE9), and ~word
    // drops bytes that had that bit before. A borrow can mislead only for bytes above a real hit,
    // so a zero result is exact.
    if (((word - kOnes * 0x20) & ~word & kHighs) != 0) break;
  }
  // A tab also ends the loop above but is allowed, so the bytes from i on, or a tail under eight,
  // are judged singly.
  return std::ranges::none_of(value.substr(i), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 && (c == '\r' || c == '\n' || c == '\0');
  });
}

std::optional<std::string_view> firstUnsafeField(const Headers& headers) {
  if (!headers.maybeUnsafe()) return std::nullopt;
  for (const auto& f : headers) {
    if (!isToken(f.name) || !isSafeFieldValue(f.value)) return std::string_view(f.name);
  }
  return std::nullopt;
}

void Headers::noteField(std::string_view name, std::string_view value) {
  if (!isToken(name) || !isSafeFieldValue(value)) maybeUnsafe_ = true;
}

std::optional<std::string_view> Headers::get(std::string_view name) const {
  for (const auto& f : *this) {
    if (equalsIgnoringAsciiCase(f.name, name)) return std::string_view(f.value);
  }
  return std::nullopt;
}

void Headers::set(std::string_view name, std::string_view value) {
  for (size_t i = 0; i < size_; ++i) {
    if (equalsIgnoringAsciiCase(fields_[i].name, name)) {
      noteField(name, value);
      fields_[i].value.assign(value);
      // The first match keeps its place; later duplicates go.
      removeFrom(i + 1, name);
      return;
    }
  }
  add(name, value);
}

void Headers::add(std::string_view name, std::string_view value) {
  noteField(name, value);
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
    if (equalsIgnoringAsciiCase(fields_[i].name, name)) continue;
    // Swapping keeps the dropped field's buffers in a slot past the end. Removing a from a, b, a
    // leaves b, a, a with size_ 1.
    if (kept != i) std::swap(fields_[kept], fields_[i]);
    ++kept;
  }
  size_ = kept;
}

}  // namespace platform::http
