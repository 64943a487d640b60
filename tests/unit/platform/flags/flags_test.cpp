/*
 * Checks the command-line parser for boolean flags: parse writes into the flag list it is given
 * and returns an outcome with a message, and usage renders the same list as help text.
 */
#include "platform/flags/flags.hpp"

#include <gtest/gtest.h>

namespace platform::flags {
namespace {

TEST(FlagsParse, VersionFlagForms) {
  struct Case {
    std::vector<std::string> args;
    Outcome outcome;
    // The flag's value after parsing, also checked when parsing fails.
    bool version;
  };
  // One dash or two are equal, three are refused. A value must be attached with '=', and a refused
  // one leaves the flag at false. A lone "-" counts as a positional argument, so the -version
  // behind it is not read.
  const Case cases[] = {
      {{}, Outcome::Ok, false},
      {{"-version"}, Outcome::Ok, true},
      {{"--version"}, Outcome::Ok, true},
      {{"-version=true"}, Outcome::Ok, true},
      {{"-version=1"}, Outcome::Ok, true},
      {{"-version=false"}, Outcome::Ok, false},
      {{"-version=yes"}, Outcome::Error, false},
      {{"-h"}, Outcome::Help, false},
      {{"-help"}, Outcome::Help, false},
      {{"--help"}, Outcome::Help, false},
      {{"-verbose"}, Outcome::Error, false},
      {{"---version"}, Outcome::Error, false},
      {{"-=x"}, Outcome::Error, false},
      // Parsing stops at the first positional argument and after "--".
      {{"serve", "-version"}, Outcome::Ok, false},
      {{"serve", "-bogus"}, Outcome::Ok, false},
      {{"--", "-version"}, Outcome::Ok, false},
      {{"-", "-version"}, Outcome::Ok, false},
      {{"-version", "extra", "-bogus"}, Outcome::Ok, true},
  };
  for (const auto& c : cases) {
    // Built anew for each case, since parse changes the flags in place and a true would carry
    // over.
    std::vector<BoolFlag> flags{{"version", "Show version information", false}};
    const auto r = parse(flags, c.args);
    std::string joined;
    for (const auto& a : c.args)
      joined += a + " ";
    EXPECT_EQ(r.outcome, c.outcome) << joined;
    EXPECT_EQ(flags[0].value, c.version) << joined;
  }
}

TEST(FlagsParse, ErrorMessagesNameTheOption) {
  std::vector<BoolFlag> flags{{"version", "Show version information", false}};
  // Messages name the flag with one dash and quote a bad value separately.
  EXPECT_EQ(parse(flags, {"-nope"}).message, "flag provided but not defined: -nope");
  EXPECT_EQ(parse(flags, {"-version=maybe"}).message,
            "invalid boolean value \"maybe\" for -version: parse error");
}

TEST(FlagsUsage, ListsEachFlagWithItsDescription) {
  const std::vector<BoolFlag> flags{{"version", "Show version information", false}};
  // The description goes on its own line, after four blanks and a tab.
  EXPECT_EQ(usage("brevando", flags),
            "Usage of brevando:\n  -version\n    \tShow version information\n");
}

}  // namespace
}  // namespace platform::flags
