#pragma once

#include <ctime>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

/// The process's line loggers. Operational messages go to standard error, one line each,
/// behind the local date and time ("2026/01/31 09:05:07 ").
namespace platform::log {

/// A structured attribute: key and value text.
using Attr = std::pair<std::string_view, std::string_view>;

/// Writes one standard log line to standard error (a line feed is added when missing).
void print(std::string_view message);

/// Writes one standard log line, then ends the process with status 1.
[[noreturn]] void fatal(std::string_view message);

/// Writes one error-level structured line: "ERROR", the message, then each attribute as
/// key=value, the value quoted when it holds blanks, quotes, '=' or control characters.
void error(std::string_view message, std::initializer_list<Attr> attrs = {});

/// The "YYYY/MM/DD HH:MM:SS " prefix for `when` in the local time zone.
std::string timestampPrefix(std::time_t when);

/// The standard log line for `message` at `when`, with its line feed.
std::string formatLine(std::time_t when, std::string_view message);

/// The structured error line's text after the prefix, without its line feed.
std::string formatErrorRecord(std::string_view message, std::initializer_list<Attr> attrs);

}  // namespace platform::log
