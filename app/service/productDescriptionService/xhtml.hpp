#pragma once

#include <string_view>

#include "platform/core/error.hpp"

namespace productDescriptionService {

/// The markup check of the product texts that hold HTML (`description`, `description_short`,
/// `usage`): true exactly when `text` is a well-formed XML fragment in UTF-8 with at least one
/// element. A text without any tag, also the empty text, fails.
bool isValidXHTML(std::string_view text);

/// `isValidXHTML` with the reason of a failure: the tokenizer's error, or "no element".
platform::Status checkXHTML(std::string_view text);

}  // namespace productDescriptionService
