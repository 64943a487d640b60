#pragma once

#include <memory>
#include <string_view>
#include <utility>

#include "platform/core/error.hpp"

struct pcre2_real_code_8;

/// Regular expressions with look-ahead and backtracking, over PCRE2.
namespace platform::regex {

/// How a pattern is compiled.
struct Options {
  /// Pattern and subjects are UTF-8 and `.` or a class matches one character, not one byte.
  /// Subjects that are not valid UTF-8 are still accepted: no match covers an invalid byte.
  bool utf = true;
  /// Letters match regardless of case.
  bool caseless = false;
};

/// A compiled pattern: compile once, match from any number of threads at once. Line feed is
/// the only newline, so `.` stops at it and `$` matches at the end or before a final one.
class Regex final {
 public:
  /// Compiles `pattern`; a syntax error names the offset where it was found.
  static Result<Regex> compile(std::string_view pattern, Options options = {});

  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  ~Regex();

  /// True when the pattern matches somewhere in `subject` (anchors in the pattern decide
  /// whether it must cover all of it). A match that hits the engine's limits counts as none.
  [[nodiscard]] bool matches(std::string_view subject) const;

 private:
  struct CodeDeleter {
    void operator()(pcre2_real_code_8* code) const;
  };
  explicit Regex(std::unique_ptr<pcre2_real_code_8, CodeDeleter> code) : code_(std::move(code)) {}

  std::unique_ptr<pcre2_real_code_8, CodeDeleter> code_;
};

}  // namespace platform::regex
