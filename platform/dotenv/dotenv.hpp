#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/error.hpp"

/// Reading `.env` files: assignments that complete the process environment at start-up.
namespace platform::dotenv {

/// The assignments of one file, in file order; a name may occur more than once.
using Variables = std::vector<std::pair<std::string, std::string>>;

/// Parses dotenv text: NAME=value or NAME: value, optionally behind `export `; `#` comment
/// lines; single-quoted values taken literally; double-quoted values, which may span lines,
/// with the escapes \n \r \t \" \\ \$ and the references ${NAME} and $NAME (resolved from the
/// file's earlier assignments, then the process environment, else empty); unquoted values
/// trimmed and cut at a " #" comment. LF and CR LF line ends. A syntax error names its line.
Result<Variables> parse(std::string_view content);

/// Reads and parses the file at `path` and sets every variable it defines that the process
/// environment does not hold yet, not even with an empty value. When the file cannot be read
/// or does not parse, nothing is set.
Status load(const std::string& path);

}  // namespace platform::dotenv
