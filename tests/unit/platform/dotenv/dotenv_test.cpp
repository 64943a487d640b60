/*
 * Checks the .env reader in two layers: parse turns text into an ordered list of assignments or an
 * error naming the line, and load reads a file and puts its assignments into the process
 * environment. The syntax rules are tables of parameterized cases. The load tests share a fixture
 * that owns a temporary file path and the variables used. The environment belongs to the whole
 * process, so each test must remove what it sets.
 */
#include "platform/dotenv/dotenv.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace platform::dotenv {
namespace {

// Names carry the process id so that parallel test runs never see each other's variables.
std::string uniqueName(const std::string& stem) {
  return "DOTENV_TEST_" + stem + "_" + std::to_string(::getpid());
}

// Keeps an unset variable (nullopt) apart from one set to an empty value, a difference the load
// tests rely on. The copy stays valid when the environment changes later.
std::optional<std::string> getEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

struct ParseCase {
  std::string name;
  std::string content;
  // Pairs in file order with repeated names kept, so a name assigned twice appears twice.
  Variables expected;
};

// GoogleTest finds this overload through the namespace of ParseCase and then prints the case name
// instead of a dump of the object.
void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << c.name;
}

// Holds no state; TEST_P needs it to carry the parameter type.
class DotenvParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(DotenvParseTest, YieldsAssignmentsInFileOrder) {
  auto parsed = parse(GetParam().content);
  ASSERT_TRUE(parsed.ok()) << parsed.error().text();
  EXPECT_EQ(*parsed, GetParam().expected);
}

// The name generator at the end makes case names part of the test names, so they must be unique
// and made of ASCII letters and digits. References expand at the point where they stand: with A=x,
// "${A}-$A-$A_" gives "x-x-", because the underscore belongs to the name and A_ is unset, while C,
// after A=y, sees y. Expansion and backslash escapes work in double quotes only. In unquoted text
// a '#' opens a comment just after a blank, so "a#b" and "#x" stay values.
INSTANTIATE_TEST_SUITE_P(
    Syntax, DotenvParseTest,
    testing::Values(
        ParseCase{"EqualsAndColon", "A=1\nB: two\nC:3", {{"A", "1"}, {"B", "two"}, {"C", "3"}}},
        ParseCase{"ExportPrefix", "export A=1\n  export\tB = 2", {{"A", "1"}, {"B", "2"}}},
        ParseCase{"ExportAsName", "export=1", {{"export", "1"}}},
        ParseCase{"CommentsAndBlankLines", "# top\n\n   \n  # indented\nA=1\n", {{"A", "1"}}},
        ParseCase{"UnquotedTrimmed", "A=   spaced  value \t", {{"A", "spaced  value"}}},
        ParseCase{"EmptyValue", "A=\nB=  # only a comment", {{"A", ""}, {"B", ""}}},
        ParseCase{"InlineCommentNeedsBlank",
                  "A=value # note\nB=a#b\nC=#x",
                  {{"A", "value"}, {"B", "a#b"}, {"C", "#x"}}},
        ParseCase{"UnquotedKeepsDollarAndBackslash", "A=x\nB=$A\\n", {{"A", "x"}, {"B", "$A\\n"}}},
        ParseCase{
            "ValueKeepsLaterSeparators", "URL=http://h:1/p?a=b", {{"URL", "http://h:1/p?a=b"}}},
        ParseCase{"SingleQuotedIsLiteral",
                  "A=x\nB=' $A ${A} \\n # not a comment ' # comment",
                  {{"A", "x"}, {"B", " $A ${A} \\n # not a comment "}}},
        ParseCase{"DoubleQuotedEscapes",
                  R"(A="n\nr\rt\tq\"b\\d\$x\q")",
                  {{"A", "n\nr\rt\tq\"b\\d$x\\q"}}},
        ParseCase{
            "DoubleQuotedKeepsHashAndBlanks", "A=\"  a # b  \" # comment", {{"A", "  a # b  "}}},
        ParseCase{"ExpandsEarlierVariables",
                  "A=x\nB=\"${A}-$A-$A_\"\nA=y\nC=\"${A}\"",
                  {{"A", "x"}, {"B", "x-x-"}, {"A", "y"}, {"C", "y"}}},
        ParseCase{"DollarWithoutName", "A=\"$ $1 cost$\"", {{"A", "$ $1 cost$"}}},
        ParseCase{
            "UnknownReferenceIsEmpty", "A=\"[${DOTENV_TEST_NEVER_SET_9f3a}]\"", {{"A", "[]"}}},
        ParseCase{"CrLfLineEnds",
                  "A=1\r\nB=\"two\"\r\n# c\r\nC='3'\r\n",
                  {{"A", "1"}, {"B", "two"}, {"C", "3"}}},
        ParseCase{"MultiLineDoubleQuoted",
                  "A=\"line1\nline2\r\nline3\"\nB=after",
                  {{"A", "line1\nline2\nline3"}, {"B", "after"}}}),
    [](const testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

struct ErrorCase {
  std::string name;
  std::string content;
  std::string expectedLine;
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
  *os << c.name;
}

class DotenvParseErrorTest : public testing::TestWithParam<ErrorCase> {};

TEST_P(DotenvParseErrorTest, NamesTheOffendingLine) {
  auto parsed = parse(GetParam().content);
  ASSERT_FALSE(parsed.ok());
  EXPECT_TRUE(parsed.error().text().starts_with(GetParam().expectedLine + ": "))
      << parsed.error().text();
}

INSTANTIATE_TEST_SUITE_P(
    Syntax, DotenvParseErrorTest,
    testing::Values(ErrorCase{"NoSeparator", "A=1\n\nNOSEP\n", "line 3"},
                    ErrorCase{"ExportWithoutAssignment", "export A", "line 1"},
                    ErrorCase{"NameStartsWithDigit", "1A=x", "line 1"},
                    ErrorCase{"NameWithBlank", "A=1\nA B=x", "line 2"},
                    ErrorCase{"EmptyName", "=x", "line 1"},
                    ErrorCase{"UnterminatedSingleQuote", "A='x\nB='y'", "line 1"},
                    ErrorCase{"UnterminatedDoubleQuote", "A=1\nB=\"x\nC=2\n", "line 2"},
                    ErrorCase{"TextAfterClosingQuote", "A=\"x\" y", "line 1"},
                    ErrorCase{"UnterminatedReference", "A=\"${B\"", "line 1"},
                    ErrorCase{"InvalidReference", "A=\"${B C}\"", "line 1"},
                    ErrorCase{"ErrorAfterMultiLineValue", "A=\"1\n2\"\nBAD", "line 3"}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

TEST(DotenvParse, ReferenceFallsBackToEnvironmentAfterFile) {
  const std::string name = uniqueName("REF");
  ASSERT_EQ(::setenv(name.c_str(), "from-env", 1), 0);
  // The text refers to the name, assigns it, then refers to it again. The first reference finds no
  // earlier assignment and takes the environment's value; the last takes the file's. Index 1 is
  // the assignment itself.
  auto parsed = parse("A=\"${" + name + "}\"\n" + name + "=from-file\nB=\"$" + name + "\"");
  ::unsetenv(name.c_str());
  // The variable is already unset here, so a failing assertion, which ends the test, cannot leave
  // it behind.
  ASSERT_TRUE(parsed.ok()) << parsed.error().text();
  EXPECT_EQ(parsed->at(0).second, "from-env");
  EXPECT_EQ(parsed->at(2).second, "from-file");
}

class DotenvLoadTest : public testing::Test {
 protected:
  // Picks a path but creates no file; the missing-file test depends on that.
  void SetUp() override {
    path_ = std::filesystem::temp_directory_path() /
            ("dotenv_test_" + std::to_string(::getpid()) + ".env");
  }
  void TearDown() override {
    // Removing a path that does not exist is no error, so tests that wrote no file pass through
    // here too.
    std::filesystem::remove(path_);
    for (const auto& name : names_)
      ::unsetenv(name.c_str());
  }

  // Makes a per-process name, records it for TearDown and unsets it at once, so the test starts
  // without the variable unless it sets one itself.
  std::string name(const std::string& stem) {
    names_.push_back(uniqueName(stem));
    ::unsetenv(names_.back().c_str());
    return names_.back();
  }

  void write(const std::string& content) const {
    // The temporary stream closes at the end of the statement, so the content is in the file
    // before load opens it. Binary mode keeps line ends as given.
    std::ofstream(path_, std::ios::binary) << content;
  }

  std::filesystem::path path_;
  std::vector<std::string> names_;
};

TEST_F(DotenvLoadTest, SetsOnlyVariablesTheEnvironmentLacks) {
  const std::string preset = name("PRESET");
  const std::string empty = name("EMPTY");
  const std::string fresh = name("FRESH");
  const std::string repeated = name("REPEATED");
  ASSERT_EQ(::setenv(preset.c_str(), "5000", 1), 0);
  // Set but empty still counts as present, so the file must not replace it.
  ASSERT_EQ(::setenv(empty.c_str(), "", 1), 0);
  write(preset + "=4000\n" + empty + "=from-file\n" + fresh + "=new\n" + repeated + "=first\n" +
        repeated + "=last\n");

  const Status status = load(path_.string());

  ASSERT_TRUE(status.ok()) << status.error().text();
  EXPECT_EQ(getEnv(preset), "5000");
  EXPECT_EQ(getEnv(empty), "");
  EXPECT_EQ(getEnv(fresh), "new");
  // Whether a name is present is judged by the environment from before the load; otherwise "first"
  // would block "last".
  EXPECT_EQ(getEnv(repeated), "last");
}

TEST_F(DotenvLoadTest, SyntaxErrorAppliesNothing) {
  const std::string fresh = name("NOT_APPLIED");
  // The first line is valid by itself, so this fails if load sets variables before the whole text
  // has parsed.
  write(fresh + "=1\nthis line is bad\n");

  const Status status = load(path_.string());

  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().text(), path_.string() + ": line 2: expected NAME=value or NAME: value");
  EXPECT_EQ(getEnv(fresh), std::nullopt);
}

TEST_F(DotenvLoadTest, MissingFileReportsOpenError) {
  const Status status = load(path_.string());
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().text(), "open " + path_.string() + ": no such file or directory");
}

TEST_F(DotenvLoadTest, DirectoryReportsReadError) {
  // On Linux a directory can be opened for reading and the failure comes with the first read,
  // hence "read" rather than "open".
  const Status status = load(std::filesystem::temp_directory_path().string());
  ASSERT_FALSE(status.ok());
  EXPECT_TRUE(status.error().text().starts_with("read ")) << status.error().text();
}

}  // namespace
}  // namespace platform::dotenv
