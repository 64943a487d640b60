#include "platform/regex/regex.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>

namespace platform::regex {
namespace {

struct MatchDataDeleter {
  void operator()(pcre2_match_data* md) const { pcre2_match_data_free(md); }
};
struct CompileContextDeleter {
  void operator()(pcre2_compile_context* cc) const { pcre2_compile_context_free(cc); }
};

std::string errorText(int code) {
  std::array<PCRE2_UCHAR, 256> buf{};
  if (pcre2_get_error_message(code, buf.data(), buf.size()) < 0) {
    return "error " + std::to_string(code);
  }
  return reinterpret_cast<const char*>(buf.data());
}

}  // namespace

void Regex::CodeDeleter::operator()(pcre2_real_code_8* code) const {
  pcre2_code_free(code);
}

Result<Regex> Regex::compile(std::string_view pattern, Options options) {
  // The build's default newline convention varies between distributions; fixing it keeps
  // what `.` and `$` mean the same everywhere.
  std::unique_ptr<pcre2_compile_context, CompileContextDeleter> context(
      pcre2_compile_context_create(nullptr));
  if (!context) return Error::make("regex: out of memory");
  pcre2_set_newline(context.get(), PCRE2_NEWLINE_LF);

  uint32_t flags = 0;
  if (options.utf) flags |= PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
  if (options.caseless) flags |= PCRE2_CASELESS;

  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   flags, &errorCode, &errorOffset, context.get());
  if (code == nullptr) {
    return Error::make("regex: " + errorText(errorCode) + " at offset " +
                       std::to_string(errorOffset));
  }
  // Without JIT support (or when it fails) the interpreter serves the same matches, slower.
  (void)pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  return Regex(std::unique_ptr<pcre2_real_code_8, CodeDeleter>(code));
}

Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;
Regex::~Regex() = default;

bool Regex::matches(std::string_view subject) const {
  static const char kEmpty = '\0';
  const auto* bytes = reinterpret_cast<PCRE2_SPTR>(subject.empty() ? &kEmpty : subject.data());
  // Match data is per call, so concurrent matches share nothing but the read-only pattern. One
  // pair of offsets suffices: only whether there is a match matters.
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(pcre2_match_data_create(1, nullptr));
  if (!data) return false;
  int rc = pcre2_match(code_.get(), bytes, subject.size(), 0, 0, data.get(), nullptr);
  // The JIT's small default stack can run out on long subjects where the interpreter, which
  // grows its own heap frames, still finds the answer.
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
    rc = pcre2_match(code_.get(), bytes, subject.size(), 0, PCRE2_NO_JIT, data.get(), nullptr);
  }
  return rc >= 0;
}

}  // namespace platform::regex
