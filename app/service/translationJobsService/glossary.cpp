#include "app/service/translationJobsService/glossary.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

namespace translationJobsService {
namespace {

/// One character of a UTF-8 text: its code point and how many bytes it takes. A byte that
/// starts no valid sequence reads as itself, one byte long.
struct Character {
  char32_t Point = 0;
  std::size_t Size = 1;
};

Character decodeAt(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t size = 1;
  char32_t point = lead;
  if (lead >= 0xC0 && lead < 0xE0) {
    size = 2;
    point = lead & 0x1FU;
  } else if (lead >= 0xE0 && lead < 0xF0) {
    size = 3;
    point = lead & 0x0FU;
  } else if (lead >= 0xF0 && lead < 0xF8) {
    size = 4;
    point = lead & 0x07U;
  } else {
    return {lead, 1};
  }
  if (at + size > text.size()) return {lead, 1};
  for (std::size_t i = 1; i < size; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0U) != 0x80U) return {lead, 1};
    point = (point << 6U) | (next & 0x3FU);
  }
  return {point, size};
}

// The start of the character that ends right before `at` (at > 0).
std::size_t previousStart(std::string_view text, std::size_t at) {
  std::size_t start = at - 1;
  while (start > 0 && at - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0U) == 0x80U)
    --start;
  return start;
}

// The lower-case letter of `point` when both take two bytes in UTF-8 (or one, for ASCII);
// `point` itself otherwise.
char32_t lowerOf(char32_t point) {
  if (point >= U'A' && point <= U'Z') return point + 0x20;
  if (point < 0xC0) return point;
  if (point <= 0xDE) return point == 0xD7 ? point : point + 0x20;  // Latin-1, not "×"
  if (point >= 0x100 && point <= 0x17F) {
    // Latin Extended-A: pairs, upper case first, except around the dotted and dotless i.
    if (point == 0x130 || point == 0x131 || point == 0x138 || point == 0x149 || point == 0x17F) {
      return point;
    }
    if (point == 0x178) return 0xFF;  // "Ÿ"
    const bool oddUpper = (point >= 0x139 && point <= 0x148) || (point >= 0x179 && point <= 0x17E);
    if (oddUpper) return (point % 2 == 1) ? point + 1 : point;
    return (point % 2 == 0) ? point + 1 : point;
  }
  if (point >= 0x410 && point <= 0x42F) return point + 0x20;  // Cyrillic А-Я
  if (point >= 0x400 && point <= 0x40F) return point + 0x50;  // Cyrillic Ѐ-Џ
  return point;
}

void appendUtf8(std::string& out, char32_t point) {
  if (point < 0x80) {
    out.push_back(static_cast<char>(point));
  } else if (point < 0x800) {
    out.push_back(static_cast<char>(0xC0U | (point >> 6U)));
    out.push_back(static_cast<char>(0x80U | (point & 0x3FU)));
  } else if (point < 0x10000) {
    out.push_back(static_cast<char>(0xE0U | (point >> 12U)));
    out.push_back(static_cast<char>(0x80U | ((point >> 6U) & 0x3FU)));
    out.push_back(static_cast<char>(0x80U | (point & 0x3FU)));
  } else {
    out.push_back(static_cast<char>(0xF0U | (point >> 18U)));
    out.push_back(static_cast<char>(0x80U | ((point >> 12U) & 0x3FU)));
    out.push_back(static_cast<char>(0x80U | ((point >> 6U) & 0x3FU)));
    out.push_back(static_cast<char>(0x80U | (point & 0x3FU)));
  }
}

/// The longest reference name or number read, between '&' and ';'.
constexpr std::size_t kLongestReference = 10;

// The character a reference's name or number (between '&' and ';') stands for; nothing for a
// text that is no reference. A named reference other than the common ones reads as a space:
// whatever it stands for, it ends a word.
std::optional<char32_t> referenceOf(std::string_view ref) {
  if (ref.empty() || ref.size() > kLongestReference) return std::nullopt;
  if (ref.front() == '#') {
    const bool hex = ref.size() > 1 && (ref[1] == 'x' || ref[1] == 'X');
    const std::string_view digits = ref.substr(hex ? 2 : 1);
    if (digits.empty()) return std::nullopt;
    char32_t code = 0;
    for (const char c : digits) {
      char32_t digit = 0;
      if (c >= '0' && c <= '9') {
        digit = static_cast<char32_t>(c - '0');
      } else if (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
        digit = static_cast<char32_t>((c | 0x20) - 'a' + 10);
      } else {
        return std::nullopt;
      }
      code = code * (hex ? 16 : 10) + digit;
    }
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return U' ';
    return code;
  }
  for (const char c : ref) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum) return std::nullopt;
  }
  if (ref == "amp") return U'&';
  if (ref == "lt") return U'<';
  if (ref == "gt") return U'>';
  if (ref == "quot") return U'"';
  if (ref == "apos") return U'\'';
  if (ref == "nbsp") return U'\u00a0';
  return U' ';
}

// `text` with its character references replaced by their characters; an '&' that starts no
// reference stays.
std::string decodeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '&') {
      const std::size_t semicolon = text.find(';', i + 1);
      if (semicolon != std::string_view::npos) {
        if (const auto point = referenceOf(text.substr(i + 1, semicolon - i - 1))) {
          appendUtf8(out, *point);
          i = semicolon + 1;
          continue;
        }
      }
    }
    out.push_back(text[i++]);
  }
  return out;
}

// Letters and digits: ASCII ones, and every other character outside the punctuation, symbol
// and space blocks (so the letters of any script count, Polish ones included).
bool isWordCharacter(char32_t point) {
  if (point < 0x80) {
    return (point >= U'0' && point <= U'9') || (point >= U'A' && point <= U'Z') ||
           (point >= U'a' && point <= U'z');
  }
  if (point <= 0xBF || point == 0xD7 || point == 0xF7) return false;
  if (point >= 0x2000 && point <= 0x2BFF) return false;  // punctuation, symbols, arrows
  if (point >= 0x3000 && point <= 0x303F) return false;  // CJK punctuation
  if (point >= 0xFE30 && point <= 0xFE4F) return false;
  if (point >= 0xFF00 && point <= 0xFF0F) return false;
  return true;
}

bool startsWithWord(std::string_view text) {
  return !text.empty() && isWordCharacter(decodeAt(text, 0).Point);
}

bool endsWithWord(std::string_view text) {
  return !text.empty() && isWordCharacter(decodeAt(text, previousStart(text, text.size())).Point);
}

/// Where a term occurs in a text: byte offsets [Begin, End).
struct Span {
  std::size_t Begin = 0;
  std::size_t End = 0;
};

// Every whole-word occurrence of `term` in `text`; both folded already when the match ignores
// case, so that offsets are those of the original text.
std::vector<Span> occurrences(std::string_view text, std::string_view term) {
  std::vector<Span> out;
  if (term.empty()) return out;
  const bool wordStart = startsWithWord(term);
  const bool wordEnd = endsWithWord(term);
  for (std::size_t at = text.find(term); at != std::string_view::npos;
       at = text.find(term, at + 1)) {
    const std::size_t end = at + term.size();
    if (wordStart && at > 0 && isWordCharacter(decodeAt(text, previousStart(text, at)).Point)) {
      continue;
    }
    if (wordEnd && end < text.size() && isWordCharacter(decodeAt(text, end).Point)) continue;
    out.push_back({at, end});
  }
  return out;
}

std::vector<Span> occurrencesOf(std::string_view text, std::string_view foldedText,
                                const GlossaryEntry& entry) {
  return entry.CaseSensitive ? occurrences(text, entry.Term)
                             : occurrences(foldedText, foldCase(entry.Term));
}

// Where a tag, comment or declaration that starts at `at` ('<') ends (past its '>'), or npos
// when `at` starts no markup ("a < b" is text).
std::size_t markupEnd(std::string_view text, std::size_t at) {
  if (text.compare(at, 4, "<!--") == 0) {
    const std::size_t end = text.find("-->", at + 4);
    return end == std::string_view::npos ? text.size() : end + 3;
  }
  if (at + 1 >= text.size()) return std::string_view::npos;
  const char next = text[at + 1];
  const bool tagStart = next == '/' || next == '!' || next == '?' || (next >= 'a' && next <= 'z') ||
                        (next >= 'A' && next <= 'Z');
  if (!tagStart) return std::string_view::npos;
  char quote = 0;
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return text.size();
}

}  // namespace

std::string foldCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Character c = decodeAt(text, at);
    const char32_t lower = lowerOf(c.Point);
    if (lower != c.Point && (c.Size == 1 || c.Size == 2)) {
      appendUtf8(out, lower);
    } else {
      out.append(text.substr(at, c.Size));
    }
    at += c.Size;
  }
  return out;
}

std::string visibleText(std::string_view text, bool markup) {
  if (!markup) return std::string(text);
  std::string out;
  std::string run;
  const auto flush = [&] {
    out += decodeText(run);
    run.clear();
  };
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] == '<') {
      const std::size_t end = markupEnd(text, at);
      if (end != std::string_view::npos) {
        flush();
        out.push_back(' ');
        at = end;
        continue;
      }
    }
    run.push_back(text[at]);
    ++at;
  }
  flush();
  return out;
}

bool containsTerm(std::string_view text, std::string_view term, bool caseSensitive) {
  if (caseSensitive) return !occurrences(text, term).empty();
  return !occurrences(foldCase(text), foldCase(term)).empty();
}

std::vector<GlossaryEntry> entriesIn(const std::vector<GlossaryEntry>& entries,
                                     std::string_view text) {
  const std::string folded = foldCase(text);
  std::vector<std::vector<Span>> found;
  found.reserve(entries.size());
  for (const GlossaryEntry& e : entries)
    found.push_back(occurrencesOf(text, folded, e));
  std::vector<GlossaryEntry> out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const bool stands = std::any_of(found[i].begin(), found[i].end(), [&](const Span& s) {
      // Inside an occurrence of a longer term of another entry: that term is what it says.
      for (std::size_t j = 0; j < entries.size(); ++j) {
        if (j == i || found[j].empty()) continue;
        if (entries[j].Term.size() <= entries[i].Term.size()) continue;
        for (const Span& longer : found[j]) {
          if (longer.Begin <= s.Begin && s.End <= longer.End) return false;
        }
      }
      return true;
    });
    if (stands) out.push_back(entries[i]);
  }
  return out;
}

std::string glossaryBlock(const std::vector<GlossaryEntry>& entries) {
  if (entries.empty()) return {};
  std::string block = "Glossary:";
  for (const GlossaryEntry& e : entries) {
    block.append("\n\"").append(e.Term).append("\"");
    if (e.DoNotTranslate) {
      block.append(" must stay \"").append(e.Term).append("\"");
    } else {
      block.append(" \u2192 \"").append(e.Translation).append("\"");
    }
  }
  return block;
}

std::vector<GlossaryFinding> checkGlossary(const std::vector<GlossaryEntry>& entries,
                                           std::string_view source, std::string_view proposal,
                                           bool markup) {
  std::vector<GlossaryFinding> findings;
  const std::vector<GlossaryEntry> present = entriesIn(entries, visibleText(source, markup));
  if (present.empty()) return findings;
  const std::string shown = visibleText(proposal, markup);
  for (const GlossaryEntry& e : present) {
    if (!containsTerm(shown, e.expected(), e.CaseSensitive)) {
      findings.push_back({e.Term, e.expected()});
    }
  }
  return findings;
}

std::string warningsJson(const std::vector<GlossaryFinding>& findings) {
  if (findings.empty()) return {};
  boost::json::array out;
  for (const GlossaryFinding& f : findings) {
    out.emplace_back(
        boost::json::object{{"check", "glossary"}, {"term", f.Term}, {"expected", f.Expected}});
  }
  return boost::json::serialize(out);
}

}  // namespace translationJobsService
