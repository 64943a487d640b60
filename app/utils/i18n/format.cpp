/*
 * Expands printf-style verbs in one pass from left to right: copy the text up to a percent sign,
 * skip flags, width and precision, then handle the verb. Parameters are consumed in order through
 * a single index, and mistakes in the text become visible marks in the output instead of failures.
 */
#include "app/utils/i18n/format.hpp"

#include <cstddef>
#include <cstdint>

#include "platform/core/text.hpp"

namespace i18n {
namespace {

bool isFlag(char c) {
  return c == '+' || c == '-' || c == '#' || c == ' ' || c == '0';
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The byte length of the verb starting at `at`: one for ASCII, the whole UTF-8 sequence for a
// non-ASCII letter (so an error mark never splits a character), clipped to the text.
std::size_t verbLength(std::string_view s, std::size_t at) {
  // "é" (C3 A9) gives n = 2 and length 2; when a continuation byte is missing, counting stops
  // early. A stray continuation byte counts as one.
  const auto b = static_cast<std::uint8_t>(s[at]);
  std::size_t n = 1;
  if (b >= 0xF0) {
    n = 4;
  } else if (b >= 0xE0) {
    n = 3;
  } else if (b >= 0xC0) {
    n = 2;
  }
  std::size_t len = 1;
  while (len < n && at + len < s.size() && platform::isUtf8Continuation(s[at + len])) {
    ++len;
  }
  return len;
}

bool takesText(std::string_view verb) {
  return verb == "v" || verb == "s" || verb == "d" || verb == "q";
}

}  // namespace

std::string formatText(std::string_view format, const std::vector<std::string>& params) {
  std::string out;
  out.reserve(format.size());
  std::size_t next = 0;  // the next parameter to print
  std::size_t i = 0;
  while (i < format.size()) {
    const std::size_t percent = format.find('%', i);
    if (percent == std::string_view::npos) {
      out.append(format, i, std::string_view::npos);
      break;
    }
    out.append(format, i, percent - i);
    i = percent + 1;

    // A space is a flag, so "50% off" without parameters takes "o" as the verb and yields
    // "50%!o(MISSING)ff".
    while (i < format.size() && isFlag(format[i]))
      ++i;
    while (i < format.size() && isDigit(format[i]))
      ++i;
    if (i < format.size() && format[i] == '.') {
      ++i;
      while (i < format.size() && isDigit(format[i]))
        ++i;
    }
    if (i == format.size()) {
      out += "%!(NOVERB)";
      break;
    }

    const std::string_view verb = format.substr(i, verbLength(format, i));
    i += verb.size();
    // Tested before the parameter count, so "%%" works with no parameter left and consumes none.
    if (verb == "%") {
      out += '%';
    } else if (next == params.size()) {
      out.append("%!").append(verb).append("(MISSING)");
    } else if (takesText(verb)) {
      out += params[next++];
    } else {
      out.append("%!").append(verb).append("(string=").append(params[next++]).append(")");
    }
  }

  // "Hi %s" with "Ann" and "Bob" ends as "Hi Ann%!(EXTRA string=Bob)".
  if (next < params.size()) {
    out += "%!(EXTRA ";
    for (std::size_t p = next; p < params.size(); ++p) {
      if (p != next) out += ", ";
      out.append("string=").append(params[p]);
    }
    out += ')';
  }
  return out;
}

}  // namespace i18n
