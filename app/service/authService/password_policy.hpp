#pragma once

#include <string_view>

namespace authService {

/// The password rule as a regular expression: 10 characters or more with a lower-case letter,
/// an upper-case letter and a digit. Sign-up and reset check it (`validatePassword`, which also
/// caps the length), and the settings hand the same text to the front end for its forms.
inline constexpr std::string_view kPasswordPattern = R"(^(?=.*[a-z])(?=.*[A-Z])(?=.*\d).{10,}$)";

}  // namespace authService
