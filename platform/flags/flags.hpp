#pragma once

#include <string>
#include <string_view>
#include <vector>

/// Command-line options in the single-dash style: -name, --name, -name=value. Parsing stops at
/// the first positional argument or after "--".
namespace platform::flags {

/// A boolean option.
struct BoolFlag {
  std::string name;
  std::string usage;
  bool value = false;
};

/// What parsing decided.
enum class Outcome { Ok, Help, Error };

struct ParseResult {
  Outcome outcome = Outcome::Ok;
  std::string message;  ///< for Error: what was wrong, e.g. "flag provided but not defined: -x"
};

/// Parses `args` (without the program name) into `flags`. -h and -help ask for help unless
/// defined; a flag given without a value is set to true.
ParseResult parse(std::vector<BoolFlag>& flags, const std::vector<std::string>& args);

/// The usage text listing every flag.
std::string usage(std::string_view program, const std::vector<BoolFlag>& flags);

}  // namespace platform::flags
