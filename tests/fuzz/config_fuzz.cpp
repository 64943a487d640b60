// libFuzzer target for the conversions of configuration values: integers, booleans, durations,
// lists and texts, the env tags, and the loading of whole sections.
//
// Input: one value for every conversion; its lines are also the values of the database and
// e-mail sections' variables in field order ("~" or a missing line: not set).
//
// Invariants: an integer is accepted exactly when it is an optional sign and digits within
// int64, with the value of an exact reference; a duration agrees with an exact reference (to a
// nanosecond per fraction), takes its sign, and reads back from `formatDuration` unchanged; a
// list's items are non-empty, trimmed and comma-free and split the same once joined; a value
// that does not convert leaves its field alone and names its variable; a section keeps the
// fields before the first bad value and leaves that one and all later ones zero.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/config/config.hpp"
#include "platform/core/duration.hpp"
#include "tests/fuzz/fuzz_support.hpp"

namespace {

using fuzz::require;
using std::chrono::nanoseconds;

using Int128 = __int128;
constexpr Int128 kTwo63 = Int128{1} << 63;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::optional<std::int64_t> referenceInt(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  Int128 v = 0;
  for (const char c : text) {
    if (!isDigit(c)) return std::nullopt;
    v = v * 10 + (c - '0');
    if (v > kTwo63) return std::nullopt;
  }
  if (negative) v = -v;
  if (v > kTwo63 - 1 || v < -kTwo63) return std::nullopt;
  return static_cast<std::int64_t>(v);
}

void checkInt(std::string_view text) {
  std::int64_t field = 77;
  const auto st = config::setValue(&field, text, "N");
  const auto expected = referenceInt(text);
  require(st.ok() == expected.has_value());
  if (st) {
    require(field == *expected);
    std::int64_t back = 0;
    require(config::setValue(&back, std::to_string(field), "N").ok() && back == field);
  } else {
    require(field == 77 && st.error().text().starts_with("env N: "));
  }
}

void checkBool(std::string_view text) {
  bool field = true;
  const auto st = config::setValue(&field, text, "B");
  const std::string lower = fuzz::lowerAscii(text);
  const bool spelledTrue = text == "1" || lower == "t" || lower == "true";
  const bool spelledFalse = text == "0" || lower == "f" || lower == "false";
  // Only the all-lower, all-upper and capitalised spellings count.
  const bool mixed = text.size() > 1 && text != lower && text != fuzz::upperAscii(text) &&
                     text.substr(1) != lower.substr(1);
  if (!st) {
    require(field && (mixed || (!spelledTrue && !spelledFalse)));
    return;
  }
  require(!mixed && (spelledTrue || spelledFalse) && field == spelledTrue);
}

struct ReferenceDuration {
  bool valid = false;
  Int128 total = 0;   // magnitude, exact for whole numbers, capped once far out of range
  int fractions = 0;  // components with a fraction, each good to a nanosecond
  bool negative = false;
};

std::optional<Int128> unitOf(std::string_view unit) {
  if (unit == "ns") return 1;
  if (unit == "us" || unit == "\u00b5s" || unit == "\u03bcs") return 1'000;
  if (unit == "ms") return 1'000'000;
  if (unit == "s") return 1'000'000'000;
  if (unit == "m") return Int128{60'000'000'000};
  if (unit == "h") return Int128{3'600'000'000'000};
  return std::nullopt;
}

ReferenceDuration referenceDuration(std::string_view s) {
  ReferenceDuration r;
  const Int128 cap = Int128{1} << 80;  // far beyond int64, and no overflow below it
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    r.negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s == "0") {
    r.valid = true;
    return r;
  }
  if (s.empty()) return r;
  while (!s.empty()) {
    Int128 whole = 0;
    size_t i = 0;
    for (; i < s.size() && isDigit(s[i]); ++i) {
      if (whole < cap) whole = whole * 10 + (s[i] - '0');
    }
    const bool hasWhole = i > 0;
    s.remove_prefix(i);
    long double fraction = 0;
    bool hasFraction = false;
    if (!s.empty() && s.front() == '.') {
      s.remove_prefix(1);
      long double scale = 1;
      size_t j = 0;
      for (; j < s.size() && isDigit(s[j]); ++j) {
        scale /= 10;
        fraction += static_cast<long double>(s[j] - '0') * scale;
      }
      hasFraction = j > 0;
      s.remove_prefix(j);
    }
    if (!hasWhole && !hasFraction) return r;
    size_t u = 0;
    while (u < s.size() && s[u] != '.' && !isDigit(s[u]))
      ++u;
    const auto unit = unitOf(s.substr(0, u));
    if (u == 0 || !unit) return r;
    s.remove_prefix(u);
    if (whole < cap) whole *= *unit;
    if (hasFraction) {
      whole += static_cast<Int128>(fraction * static_cast<long double>(*unit));
      ++r.fractions;
    }
    if (r.total < cap) r.total += whole;
  }
  r.valid = true;
  return r;
}

void checkDuration(std::string_view text) {
  nanoseconds field{42};
  const auto st = config::setValue(&field, text, "D");
  const ReferenceDuration ref = referenceDuration(text);
  if (!ref.valid) {
    require(!st.ok() && field == nanoseconds{42});
    return;
  }
  const Int128 limit = ref.negative ? kTwo63 : kTwo63 - 1;
  const Int128 slack = ref.fractions;
  if (ref.total > limit + slack) {
    require(!st.ok() && field == nanoseconds{42});
    return;
  }
  if (ref.total + slack <= limit) require(st.ok());
  if (!st) return;
  const Int128 magnitude = ref.negative ? -Int128{field.count()} : Int128{field.count()};
  require(magnitude >= 0 || field.count() == 0);
  require(magnitude <= ref.total + slack && magnitude + slack >= ref.total);

  nanoseconds back{0};
  require(config::setValue(&back, platform::formatDuration(field), "D").ok() && back == field);
  if (!text.empty() && text.front() != '-' && text.front() != '+') {
    nanoseconds negated{0};
    require(config::setValue(&negated, "-" + std::string(text), "D").ok());
    require(negated == -field);
  }
}

void checkList(std::string_view text) {
  std::vector<std::string> items = {"old"};
  require(config::setValue(&items, text, "L").ok());
  std::string joined;
  for (const std::string& item : items) {
    require(!item.empty() && item.find(',') == std::string::npos);
    require(!isSpace(item.front()) && !isSpace(item.back()));
    require(text.find(item) != std::string_view::npos);
    if (!joined.empty()) joined += ",";
    joined += item;
  }
  std::vector<std::string> again;
  require(config::setValue(&again, " ," + joined + ", ", "L").ok() && again == items);

  std::string field = "old";
  require(config::setValue(&field, text, "S").ok() && field == text);

  const config::EnvTag tag = config::parseEnvTag(text);
  require(tag.name.find(',') == std::string::npos);
  require(tag.name + (tag.defaultValue ? "," + *tag.defaultValue : "") == text);
}

// The variables of the two sections in field order, with their defaults.
constexpr std::array<std::pair<const char*, const char*>, 9> kDatabaseVars = {{
    {"DB_HOST", "localhost"},
    {"DB_PORT", nullptr},
    {"DB_USER", nullptr},
    {"DB_PASSWORD", nullptr},
    {"DB_NAME", nullptr},
    {"SSLMode", "disable"},
    {"MaxIdleConns", "10"},
    {"MaxOpenConns", "100"},
    {"ConnMaxLifetime", "1h"},
}};
constexpr std::array<std::pair<const char*, const char*>, 12> kEmailVars = {{
    {"EMAIL_SMTP_HOST", "localhost"},
    {"EMAIL_SMTP_PORT", "587"},
    {"EMAIL_SMTP_USER", nullptr},
    {"EMAIL_SMTP_PASSWORD", nullptr},
    {"EMAIL_FROM", "noreply@brevando.local"},
    {"EMAIL_FROM_NAME", "Brevando"},
    {"EMAIL_ADMIN", "admin@brevando.local"},
    {"EMAIL_ENABLED", "false"},
    {"EMAIL_RETRY_INITIAL", "5s"},
    {"EMAIL_RETRY_MAX", "10m"},
    {"EMAIL_GIVE_UP_AFTER", "24h"},
    {"EMAIL_OUTBOX_POLL", "2s"},
}};

template <size_t N>
config::Lookup lookupOf(const std::array<std::pair<const char*, const char*>, N>& vars,
                        const std::vector<std::string_view>& lines) {
  return [&vars, lines](const std::string& name) -> std::optional<std::string> {
    for (size_t i = 0; i < N; ++i) {
      if (name != vars[i].first) continue;
      if (i >= lines.size() || lines[i] == "~") return std::nullopt;
      return std::string(lines[i]);
    }
    return std::nullopt;
  };
}

// Field by field with `setValue`, stopping at the first value that does not convert.
template <size_t N>
platform::Status expectedFill(const std::array<std::pair<const char*, const char*>, N>& vars,
                              const std::vector<std::string_view>& lines,
                              const std::array<config::FieldTarget, N>& fields) {
  for (size_t i = 0; i < N; ++i) {
    std::optional<std::string> value;
    if (i < lines.size() && lines[i] != "~") {
      value = std::string(lines[i]);
    } else if (vars[i].second != nullptr) {
      value = vars[i].second;
    }
    if (!value) continue;
    if (auto st = config::setValue(fields[i], *value, vars[i].first); !st) return st;
  }
  return platform::okStatus();
}

void checkSections(std::string_view text) {
  const std::vector<std::string_view> lines = fuzz::split(text, '\n');

  config::DatabaseConfig db;
  const auto dbStatus = config::loadEnv(db, lookupOf(kDatabaseVars, lines));
  config::DatabaseConfig dbExpected;
  const auto dbExpectedStatus =
      expectedFill(kDatabaseVars, lines,
                   {&dbExpected.Host, &dbExpected.Port, &dbExpected.User, &dbExpected.Password,
                    &dbExpected.Name, &dbExpected.SSLMode, &dbExpected.MaxIdleConns,
                    &dbExpected.MaxOpenConns, &dbExpected.ConnMaxLifetime});
  require(db == dbExpected && dbStatus.ok() == dbExpectedStatus.ok());
  if (!dbStatus) require(dbStatus.error().text() == dbExpectedStatus.error().text());

  config::EmailConfig mail;
  const auto mailStatus = config::loadEnv(mail, lookupOf(kEmailVars, lines));
  config::EmailConfig mailExpected;
  const auto mailExpectedStatus =
      expectedFill(kEmailVars, lines,
                   {&mailExpected.SMTPHost, &mailExpected.SMTPPort, &mailExpected.SMTPUser,
                    &mailExpected.SMTPPassword, &mailExpected.FromEmail, &mailExpected.FromName,
                    &mailExpected.AdminEmail, &mailExpected.Enabled, &mailExpected.RetryInitial,
                    &mailExpected.RetryMax, &mailExpected.GiveUpAfter, &mailExpected.OutboxPoll});
  require(mail == mailExpected && mailStatus.ok() == mailExpectedStatus.ok());
  if (!mailStatus) require(mailStatus.error().text() == mailExpectedStatus.error().text());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::asText(data, size);
  checkInt(text);
  checkBool(text);
  checkDuration(text);
  checkList(text);
  checkSections(text);
  return 0;
}
