#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "platform/http/router.hpp"

namespace middleware {

/// One request log line's fields.
struct LogEntry {
  std::string_view time;  ///< "HH:MM:SS"
  int status = 0;
  std::chrono::nanoseconds latency{0};
  std::string_view ip;
  std::string_view method;
  std::string_view path;
  std::string_view error;  ///< empty when the chain ended without error
};

/// The request log line for `entry`, with its line feed: time, status, latency, client address,
/// method and path separated by " | ", the path padded to `pathWidth`, then the error if any.
/// With `colour`, status, method and error carry ANSI colours.
std::string formatLogLine(const LogEntry& entry, size_t pathWidth, bool colour);
/// The same line appended to `out`.
void appendLogLine(std::string& out, const LogEntry& entry, size_t pathWidth, bool colour);

/// Whether the request log is coloured: standard output is a terminal, TERM is not "dumb" and
/// NO_COLOR is not "1".
bool logColours();

/// The request log middleware: times the rest of the chain, answers an error through the error
/// handler itself (so the logged status is the one sent) and writes one line to standard output.
/// The path column is as wide as the longest route of `router` (at least 15), computed once.
platform::http::Handler Logger(const platform::http::Router& router);

}  // namespace middleware
