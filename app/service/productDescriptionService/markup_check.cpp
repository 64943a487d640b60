/*
 * Runs the two markup checks on a text and turns the first refusal into a reason and a place. The
 * refusal carries its byte offset only as words at the end of its text, so the number is parsed
 * back from there and counted into line and column.
 */
#include "app/service/productDescriptionService/markup_check.hpp"

#include <charconv>

#include "app/service/productDescriptionService/xhtml.hpp"

namespace productDescriptionService {
namespace {

// Both checks end a refusal's text with this and the offset.
constexpr std::string_view kAtByte = " at byte ";

bool continuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

MarkupFinding findingOf(std::string_view text, const platform::Error& refusal) {
  const std::string& message = refusal.text();
  const std::string_view view = message;
  // The last match counts, so the same words earlier in a reason stay part of it.
  const size_t at = view.rfind(kAtByte);
  if (at != std::string_view::npos) {
    const std::string_view digits = view.substr(at + kAtByte.size());
    std::size_t offset = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), offset);
    // Unless digits alone follow, the whole message becomes the reason, without a place.
    if (ec == std::errc() && end == digits.data() + digits.size() && !digits.empty()) {
      return {std::string(view.substr(0, at)), placeOf(text, offset)};
    }
  }
  return {message, std::nullopt};
}

}  // namespace

TextPlace placeOf(std::string_view text, std::size_t offset) {
  TextPlace place;
  place.Offset = offset < text.size() ? offset : text.size();
  for (std::size_t i = 0; i < place.Offset; ++i) {
    const char c = text[i];
    if (c == '\n') {
      ++place.Line;
      place.Column = 1;
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      continue;
    } else if (!continuationByte(c)) {
      ++place.Column;
    }
  }
  return place;
}

std::optional<MarkupFinding> findMarkupProblem(std::string_view text, const MarkupPolicy& policy) {
  auto st = checkXHTML(text);
  if (st) st = checkMarkupSafety(text, policy);
  if (st) return std::nullopt;
  return findingOf(text, st.error());
}

}  // namespace productDescriptionService
