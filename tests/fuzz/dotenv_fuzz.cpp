// libFuzzer target for the dotenv reader.
//
// Input: the text of a .env file.
//
// Invariants: every name read is a valid variable name; a syntax error names a line of the
// input; the same text with CR LF line ends reads the same; and what was read, written back as
// a .env file (each value double-quoted with escapes, single-quoted or bare, as its text
// allows, some behind `export `, with comments between), reads back to the same assignments.

#include <string>

#include "platform/dotenv/dotenv.hpp"
#include "tests/fuzz/fuzz_support.hpp"

namespace {

using fuzz::require;
using platform::dotenv::Variables;

bool isNameStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool validName(std::string_view name) {
  if (name.empty() || !isNameStart(name.front())) return false;
  for (const char c : name.substr(1)) {
    if (!isNameStart(c) && !(c >= '0' && c <= '9') && c != '.') return false;
  }
  return true;
}

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

std::string doubleQuoted(std::string_view value) {
  std::string out = "\"";
  for (const char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '$':
        out += "\\$";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out.push_back(c);
    }
  }
  return out + "\"";
}

bool canBeSingleQuoted(std::string_view value) {
  return value.find_first_of("'\n") == std::string_view::npos;
}

bool canBeBare(std::string_view value) {
  if (value.find('\n') != std::string_view::npos) return false;
  if (!value.empty() && (isBlank(value.front()) || isBlank(value.back()))) return false;
  // A leading '#' would follow the blank after "NAME:" and start a comment.
  if (!value.empty() && (value.front() == '\'' || value.front() == '"' || value.front() == '#')) {
    return false;
  }
  for (size_t i = 1; i < value.size(); ++i) {
    if (value[i] == '#' && isBlank(value[i - 1])) return false;
  }
  return true;
}

std::string written(const Variables& vars) {
  std::string text = "# written back\n";
  for (size_t i = 0; i < vars.size(); ++i) {
    const auto& [name, value] = vars[i];
    if (i % 3 == 1) text += "export ";
    text += name;
    text += i % 2 == 0 ? "=" : ": ";
    if (i % 3 == 0 && canBeBare(value)) {
      text += value;
    } else if (i % 3 == 1 && canBeSingleQuoted(value)) {
      text += "'" + std::string(value) + "'  # single";
    } else {
      text += doubleQuoted(value) + " #double";
    }
    text += i % 4 == 3 ? "\r\n\n  \t# between\n" : "\n";
  }
  return text;
}

size_t lineCount(std::string_view text) {
  size_t lines = 1;
  for (const char c : text) {
    if (c == '\n') ++lines;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::asText(data, size);
  const auto vars = platform::dotenv::parse(text);
  if (!vars) {
    const std::string& message = vars.error().text();
    require(message.starts_with("line "));
    const size_t line = std::stoul(message.substr(5));
    require(line >= 1 && line <= lineCount(text));
  } else {
    for (const auto& [name, value] : *vars)
      require(validName(name));
    const auto again = platform::dotenv::parse(written(*vars));
    require(again.ok() && *again == *vars);
  }

  if (text.find('\r') == std::string_view::npos) {
    std::string crlf;
    for (const char c : text) {
      if (c == '\n') crlf.push_back('\r');
      crlf.push_back(c);
    }
    const auto same = platform::dotenv::parse(crlf);
    require(same.ok() == vars.ok());
    if (same) {
      require(*same == *vars);
    } else {
      require(same.error().text() == vars.error().text());
    }
  }
  return 0;
}
