#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/service/productDescriptionService/markup_safety.hpp"

namespace productDescriptionService {

/// A place in a text: the byte offset, and the 1-based line and column it falls on. Lines end at
/// '\n' (a '\r' before it belongs to no column); columns count Unicode characters.
struct TextPlace {
  std::size_t Offset = 0;
  std::size_t Line = 1;
  std::size_t Column = 1;
};

/// What the markup checks of a save say of one text: nothing when it passes, else the reason
/// and, when the check names one, the place.
struct MarkupFinding {
  std::string Reason;
  std::optional<TextPlace> Place;
};

/// The place of byte `offset` of `text` (an offset past the end counts as the end).
TextPlace placeOf(std::string_view text, std::size_t offset);

/// The checks `validateUpdates` makes of a markup field, `checkXHTML` and then
/// `checkMarkupSafety` under `policy`, with the first refusal split into reason and place.
std::optional<MarkupFinding> findMarkupProblem(std::string_view text, const MarkupPolicy& policy);

}  // namespace productDescriptionService
