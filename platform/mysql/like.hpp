#pragma once

#include <string>
#include <string_view>

namespace platform::mysql {

/// The escape character of the LIKE patterns made here; statements name it in `ESCAPE '!'`. Not
/// the backslash: what a backslash in an SQL literal means depends on the server's SQL mode, and
/// with another escape character a backslash in the text is an ordinary character.
inline constexpr char kLikeEscape = '!';

/// A LIKE pattern (escape `kLikeEscape`) that matches every value containing `text`, each of its
/// characters taken literally: '%', '_' and the escape character itself are escaped.
inline std::string likeContainsPattern(std::string_view text) {
  std::string pattern = "%";
  pattern.reserve(text.size() + 2);
  for (const char c : text) {
    if (c == '%' || c == '_' || c == kLikeEscape) pattern += kLikeEscape;
    pattern += c;
  }
  pattern += '%';
  return pattern;
}

}  // namespace platform::mysql
