/*
 * Formats log lines and writes them straight to standard error. `error` builds its record and
 * passes it to `print`, which adds the time prefix and the line feed and writes the finished line,
 * bypassing stdio. Formatting is kept apart from output, and the formatting functions take the
 * time as an argument instead of reading the clock.
 */
#include "platform/log/log.hpp"

#include "platform/log/stdout_buffer.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace platform::log {
namespace {

void writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // `write` may take only part of the data: if 60 of 100 bytes go out, the next round sends the
    // other 40.
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n <= 0) return;
    data.remove_prefix(static_cast<size_t>(n));
  }
}

// An empty value is quoted so that it shows as key="". The bytes are compared as unsigned,
// otherwise UTF-8 bytes could count as negative and force quotes.
bool needsQuoting(std::string_view v) {
  if (v.empty()) return true;
  return std::ranges::any_of(v, [](const unsigned char c) {
    return c <= ' ' || c == '=' || c == '"' || c == '\\' || c == 0x7f;
  });
}

void appendQuoted(std::string& out, std::string_view v) {
  out.push_back('"');
  for (const unsigned char c : v) {
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          // Other control bytes become four characters, so 0x1b is written as \x1b, which fits
          // `buf` with its NUL.
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out.append(buf);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

}  // namespace

std::string timestampPrefix(std::time_t when) {
  std::tm tm{};
  // Fills a `tm` of its own, so threads logging at once do not share a result. Years count from
  // 1900 and months from 0, hence the additions below.
  localtime_r(&when, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string formatLine(std::time_t when, std::string_view message) {
  std::string line = timestampPrefix(when);
  line.append(message);
  // The prefix guarantees that `line` is not empty, so `back` is valid even for an empty message.
  if (line.back() != '\n') line.push_back('\n');
  return line;
}

// Only values are quoted; message and keys go in unchanged. "save failed" with id 7 and why "disk
// full" gives: ERROR save failed id=7 why="disk full"
std::string formatErrorRecord(std::string_view message, std::initializer_list<Attr> attrs) {
  std::string out = "ERROR ";
  out.append(message);
  for (const auto& [key, value] : attrs) {
    out.push_back(' ');
    out.append(key);
    out.push_back('=');
    if (needsQuoting(value)) {
      appendQuoted(out, value);
    } else {
      out.append(value);
    }
  }
  return out;
}

void print(std::string_view message) {
  writeAll(STDERR_FILENO, formatLine(std::time(nullptr), message));
}

void fatal(std::string_view message) {
  // `_Exit` runs no destructors or exit handlers and need not flush stdio, so both kinds of
  // buffered output are written out first.
  flushStdout();
  print(message);
  std::fflush(nullptr);
  std::_Exit(1);
}

void error(std::string_view message, std::initializer_list<Attr> attrs) {
  print(formatErrorRecord(message, attrs));
}

}  // namespace platform::log
