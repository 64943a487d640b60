/*
 * Reads boolean options into the caller's list and renders that list as usage text. Parsing strips
 * one or two dashes, splits off a value, finds the entry by name and writes to it directly. It
 * returns at the first bad option or help request, so values set by earlier arguments stay
 * changed.
 */
#include "platform/flags/flags.hpp"

#include <optional>

namespace platform::flags {
namespace {

std::optional<bool> parseBool(std::string_view v) {
  if (v == "1" || v == "t" || v == "T" || v == "TRUE" || v == "true" || v == "True") return true;
  if (v == "0" || v == "f" || v == "F" || v == "FALSE" || v == "false" || v == "False")
    return false;
  return std::nullopt;
}

}  // namespace

ParseResult parse(std::vector<BoolFlag>& flags, const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    // A lone "-" counts as a positional argument and ends parsing.
    if (arg.size() < 2 || arg[0] != '-') break;
    std::string_view name(arg);
    name.remove_prefix(1);
    if (name.front() == '-') {
      name.remove_prefix(1);
      if (name.empty()) break;  // "--" ends the options
    }
    if (name.empty() || name.front() == '-' || name.front() == '=') {
      return {Outcome::Error, "bad flag syntax: " + arg};
    }
    // Kept optional to tell "-x", which sets true, from "-x=", whose empty value is an error.
    std::optional<std::string_view> value;
    if (const size_t eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    BoolFlag* flag = nullptr;
    for (auto& f : flags) {
      // With duplicate names the last entry wins, as the loop does not stop.
      if (f.name == name) flag = &f;
    }
    if (flag == nullptr) {
      if (name == "h" || name == "help") return {Outcome::Help, ""};
      return {Outcome::Error, "flag provided but not defined: -" + std::string(name)};
    }
    if (value) {
      const auto b = parseBool(*value);
      if (!b) {
        return {Outcome::Error, "invalid boolean value \"" + std::string(*value) + "\" for -" +
                                    std::string(name) + ": parse error"};
      }
      flag->value = *b;
    } else {
      flag->value = true;
    }
  }
  return {Outcome::Ok, ""};
}

std::string usage(std::string_view program, const std::vector<BoolFlag>& flags) {
  std::string out = "Usage of " + std::string(program) + ":\n";
  for (const auto& f : flags) {
    out.append("  -").append(f.name).append("\n    \t").append(f.usage).append("\n");
  }
  return out;
}

}  // namespace platform::flags
