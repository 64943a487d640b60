#include "platform/dotenv/dotenv.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <unordered_set>

#include "platform/core/text.hpp"

namespace platform::dotenv {
namespace {

// A line's blanks; '\n' ends the line instead.
constexpr std::string_view kBlanks = " \t\r\f\v";

bool isBlank(char c) {
  return kBlanks.find(c) != std::string_view::npos;
}
bool isNameStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool isNameChar(char c) {
  return isNameStart(c) || (c >= '0' && c <= '9');
}

std::string_view trimLeft(std::string_view s) {
  return trimAsciiLeft(s, kBlanks);
}

std::string_view trim(std::string_view s) {
  return trimAscii(s, kBlanks);
}

// Dots are accepted after the first character because some tools write names like
// "spring.profile"; they can still be set with setenv.
bool isValidName(std::string_view name) {
  if (name.empty() || !isNameStart(name.front())) return false;
  const std::string_view rest = name.substr(1);
  return std::all_of(rest.begin(), rest.end(), [](char c) { return isNameChar(c) || c == '.'; });
}

// The text with every CR LF turned into LF, so that a line end is always one character.
std::string normalizeLineEnds(std::string_view content) {
  std::string text;
  text.reserve(content.size());
  for (size_t i = 0; i < content.size(); ++i) {
    if (content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n') continue;
    text.push_back(content[i]);
  }
  return text;
}

// Go-style error text: strerror with a lower-case first letter.
std::string errnoText(int err) {
  std::string text = std::error_code(err, std::generic_category()).message();
  if (!text.empty() && text.front() >= 'A' && text.front() <= 'Z') {
    text.front() = static_cast<char>(text.front() - 'A' + 'a');
  }
  return text;
}

class Parser final {
 public:
  explicit Parser(std::string_view content) : text_(normalizeLineEnds(content)) {}

  Result<Variables> run() {
    while (pos_ < text_.size()) {
      if (auto status = parseLine(); !status) return status.error();
    }
    return std::move(vars_);
  }

 private:
  static Error fail(int line, std::string_view what) {
    return Error::make("line " + std::to_string(line) + ": " + std::string(what));
  }

  // The rest of the current line, without its line end.
  [[nodiscard]] std::string_view restOfLine() const {
    const std::string_view all(text_);
    const size_t end = all.find('\n', pos_);
    return all.substr(pos_, end == std::string_view::npos ? std::string_view::npos : end - pos_);
  }

  void skipLine() {
    pos_ += restOfLine().size();
    if (pos_ < text_.size()) {
      ++pos_;
      ++line_;
    }
  }

  // After a closing quote only blanks and a comment may follow on the same line.
  Status finishQuotedLine(int startLine) {
    const std::string_view tail = trimLeft(restOfLine());
    if (!tail.empty() && tail.front() != '#') {
      return fail(startLine, "unexpected text after the closing quote");
    }
    skipLine();
    return okStatus();
  }

  Status parseLine() {
    const int startLine = line_;
    std::string_view line = trimLeft(restOfLine());
    if (line.empty() || line.front() == '#') {
      skipLine();
      return okStatus();
    }
    if (line.starts_with("export") && line.size() > 6 && isBlank(line[6])) {
      line = trimLeft(line.substr(6));
    }
    const size_t sep = line.find_first_of("=:");
    if (sep == std::string_view::npos) {
      return fail(startLine, "expected NAME=value or NAME: value");
    }
    const std::string_view name = trim(line.substr(0, sep));
    if (!isValidName(name)) {
      return fail(startLine, "invalid variable name \"" + std::string(name) + "\"");
    }
    const std::string_view raw = line.substr(sep + 1);
    const std::string_view value = trimLeft(raw);
    // Continue reading from the first character of the value, in absolute positions.
    pos_ = static_cast<size_t>(value.data() - text_.data());

    if (!value.empty() && value.front() == '\'') {
      const size_t close = value.find('\'', 1);
      if (close == std::string_view::npos) return fail(startLine, "unterminated single quote");
      vars_.emplace_back(name, value.substr(1, close - 1));
      pos_ += close + 1;
      return finishQuotedLine(startLine);
    }
    if (!value.empty() && value.front() == '"') {
      ++pos_;
      auto text = readDoubleQuoted(startLine);
      if (!text) return text.error();
      vars_.emplace_back(name, std::move(*text));
      return finishQuotedLine(startLine);
    }
    vars_.emplace_back(name, trim(stripInlineComment(raw)));
    skipLine();
    return okStatus();
  }

  // A '#' starts a comment only after a blank, so that values like "a#b" keep their '#'.
  static std::string_view stripInlineComment(std::string_view raw) {
    for (size_t i = 1; i < raw.size(); ++i) {
      if (raw[i] == '#' && isBlank(raw[i - 1])) return raw.substr(0, i);
    }
    return raw;
  }

  // Reads up to and including the closing double quote, starting just after the opening one.
  Result<std::string> readDoubleQuoted(int startLine) {
    std::string out;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"') return out;
      if (c == '\n') {
        ++line_;
        out.push_back(c);
      } else if (c == '\\') {
        if (pos_ >= text_.size()) break;
        appendEscape(out, text_[pos_++]);
      } else if (c == '$') {
        if (auto status = appendReference(out, startLine); !status) return status.error();
      } else {
        out.push_back(c);
      }
    }
    return fail(startLine, "unterminated double quote");
  }

  void appendEscape(std::string& out, char c) {
    switch (c) {
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case '"':
      case '\\':
      case '$':
        out.push_back(c);
        break;
      default:
        // Unknown escapes stay as written, which keeps Windows paths and regexes intact.
        if (c == '\n') ++line_;
        out.push_back('\\');
        out.push_back(c);
    }
  }

  // Called just after a '$'. A '$' that starts no reference is kept as it is.
  Status appendReference(std::string& out, int startLine) {
    const std::string_view all(text_);
    if (pos_ < all.size() && all[pos_] == '{') {
      const size_t close = all.find_first_of("}\"\n", pos_ + 1);
      if (close == std::string_view::npos || all[close] != '}') {
        return fail(startLine, "unterminated reference \"${\"");
      }
      const std::string_view name = all.substr(pos_ + 1, close - pos_ - 1);
      if (!isValidName(name)) {
        return fail(startLine, "invalid reference \"${" + std::string(name) + "}\"");
      }
      out.append(resolve(std::string(name)));
      pos_ = close + 1;
      return okStatus();
    }
    if (pos_ < all.size() && isNameStart(all[pos_])) {
      size_t end = pos_;
      while (end < all.size() && isNameChar(all[end]))
        ++end;
      out.append(resolve(std::string(all.substr(pos_, end - pos_))));
      pos_ = end;
      return okStatus();
    }
    out.push_back('$');
    return okStatus();
  }

  [[nodiscard]] std::string resolve(const std::string& name) const {
    // Latest assignment first. Reverse iterators rather than std::views::reverse, which
    // clang 14 (the compiler of the fuzz build) cannot compile against libstdc++ 12.
    for (auto it = vars_.rbegin(); it != vars_.rend(); ++it) {
      if (it->first == name) return it->second;
    }
    const char* env = std::getenv(name.c_str());
    return env == nullptr ? std::string() : std::string(env);
  }

  std::string text_;
  size_t pos_ = 0;
  int line_ = 1;
  Variables vars_;
};

Result<std::string> readFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error::make("open " + path + ": " + errnoText(errno));
  std::string content;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return Error::make("read " + path + ": " + errnoText(err));
    }
    content.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return content;
}

}  // namespace

Result<Variables> parse(std::string_view content) {
  return Parser(content).run();
}

Status load(const std::string& path) {
  auto content = readFile(path);
  if (!content) return content.error();
  auto vars = parse(*content);
  if (!vars) return Error::make(path + ": " + vars.error().text());

  // Decide against the environment as it was before this file, so that a name repeated in
  // the file takes its last value instead of being blocked by its own first one.
  std::unordered_set<std::string> preset;
  for (const auto& [name, value] : *vars) {
    if (std::getenv(name.c_str()) != nullptr) preset.insert(name);
  }
  std::vector<std::string> applied;
  for (const auto& [name, value] : *vars) {
    if (preset.contains(name)) continue;
    if (::setenv(name.c_str(), value.c_str(), 1) != 0) {
      const int err = errno;
      for (const auto& undo : applied)
        ::unsetenv(undo.c_str());
      return Error::make("setenv " + name + ": " + errnoText(err));
    }
    applied.push_back(name);
  }
  return okStatus();
}

}  // namespace platform::dotenv
