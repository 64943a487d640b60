/*
 * Reads the figures a client needs from an API answer: token counts and error codes out of the
 * JSON body, and waiting times out of the header fields. The body readers each parse the text anew
 * and yield nothing, or false, when it is not JSON or lacks the expected shape. The wait readers
 * go from text to a number of seconds or a date, and end in one conversion that bounds and rounds
 * the result. The functions share no mutable state, so they can be called in any order; the
 * current time is passed in rather than read here.
 */
#include "app/service/productDescriptionService/openai_answer.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <ctime>

#include <boost/json/value.hpp>

#include "platform/json/parse.hpp"

namespace productDescriptionService {
namespace {

using std::chrono::milliseconds;

constexpr std::size_t kMaxCodeLength = 64;
// Waits beyond a day are no rate limit this code honours as such; they read as unreadable.
constexpr double kMaxWaitSeconds = 86400.0;

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes must be compared first: std::equal takes its length from `a` alone and would read
  // past a shorter `b`. The casts matter because std::tolower is undefined for negative char
  // values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

// The range test comes before the cast, so the conversion to an integer cannot overflow. Taking
// 1e-6 ms off before rounding up absorbs floating-point noise: 250.0000000001 stays 250, while
// 250.4 becomes 251.
std::optional<milliseconds> fromSeconds(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0 || seconds > kMaxWaitSeconds) return std::nullopt;
  return milliseconds(static_cast<std::int64_t>(std::ceil(seconds * 1000.0 - 1e-6)));
}

// A decimal number of digits with at most one point, no sign; the rest of `text` is left.
std::optional<double> readNumber(std::string_view& text) {
  // `text` is shortened only on success, so a caller may still read it another way after a
  // failure. A second point ends the number: "1.2.3" gives 1.2 and leaves ".3".
  std::size_t n = 0;
  bool point = false;
  bool digits = false;
  while (n < text.size()) {
    const char c = text[n];
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
    ++n;
  }
  // A lone "." gets this far without a digit and is no number.
  if (!digits) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + n, value);
  if (ec != std::errc() || end != text.data() + n) return std::nullopt;
  text.remove_prefix(n);
  return value;
}

// The pointer leads into `body`, so the caller must keep the parsed value alive while using it.
const boost::json::object* errorObject(const boost::json::value& body) {
  if (!body.is_object()) return nullptr;
  const boost::json::value* error = body.get_object().if_contains("error");
  if (error == nullptr || !error->is_object()) return nullptr;
  return &error->get_object();
}

bool plainWord(std::string_view text) {
  if (text.empty() || text.size() > kMaxCodeLength) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.' || c == '-';
  });
}

// Returns a copy, because the parsed body is gone once the calling reader returns. A null,
// non-string or unfit member counts as absent, which lets the caller try another key.
std::optional<std::string> plainMember(const boost::json::object& error, std::string_view key) {
  const boost::json::value* v = error.if_contains(key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  const std::string_view text(v->get_string().data(), v->get_string().size());
  if (!plainWord(text)) return std::nullopt;
  return std::string(text);
}

std::optional<int> twoDigits(std::string_view text) {
  if (text.size() != 2 || std::isdigit(static_cast<unsigned char>(text[0])) == 0 ||
      std::isdigit(static_cast<unsigned char>(text[1])) == 0) {
    return std::nullopt;
  }
  return (text[0] - '0') * 10 + (text[1] - '0');
}

// "Sun, 06 Nov 1994 08:49:37 GMT" as seconds since the epoch.
std::optional<std::int64_t> parseIMFDate(std::string_view text) {
  static constexpr std::array<std::string_view, 12> kMonths{
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The format has a fixed width, so checking length and separators first makes every substr below
  // stay in range. The weekday's letters are not compared with the date.
  if (text.size() != 29 || text[3] != ',' || text[4] != ' ' || text[7] != ' ' || text[11] != ' ' ||
      text[16] != ' ' || text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT") {
    return std::nullopt;
  }
  const auto day = twoDigits(text.substr(5, 2));
  const auto* const month = std::find(kMonths.begin(), kMonths.end(), text.substr(8, 3));
  const auto century = twoDigits(text.substr(12, 2));
  const auto year = twoDigits(text.substr(14, 2));
  const auto hour = twoDigits(text.substr(17, 2));
  const auto minute = twoDigits(text.substr(20, 2));
  const auto second = twoDigits(text.substr(23, 2));
  // Second 60 is let through for leap seconds; timegm carries it into the next minute.
  if (!day || month == kMonths.end() || !century || !year || !hour || !minute || !second ||
      *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60) {
    return std::nullopt;
  }
  std::tm tm{};
  // tm_year counts from 1900: "19" and "94" give 1994, stored as 94.
  tm.tm_year = *century * 100 + *year - 1900;
  tm.tm_mon = static_cast<int>(month - kMonths.begin());
  tm.tm_mday = *day;
  tm.tm_hour = *hour;
  tm.tm_min = *minute;
  tm.tm_sec = *second;
  // timegm takes the fields as UTC, so the host's time zone does not shift the result, as it would
  // with mktime.
  return static_cast<std::int64_t>(timegm(&tm));
}

}  // namespace

std::optional<Usage> readUsage(std::string_view body) {
  const auto parsed = platform::json::parse(body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const boost::json::value* usage = parsed->get_object().if_contains("usage");
  if (usage == nullptr || !usage->is_object()) return std::nullopt;
  Usage out;
  // Both counts are required; one missing or unusable count discards the other too. An integer may
  // be held as signed or unsigned, so both kinds are accepted, but a fraction or a negative number
  // is not.
  for (const auto& [key, target] : {std::pair{"input_tokens", &out.InputTokens},
                                    std::pair{"output_tokens", &out.OutputTokens}}) {
    const boost::json::value* v = usage->get_object().if_contains(key);
    if (v == nullptr) return std::nullopt;
    if (v->is_uint64()) {
      *target = v->get_uint64();
    } else if (v->is_int64() && v->get_int64() >= 0) {
      *target = static_cast<std::uint64_t>(v->get_int64());
    } else {
      return std::nullopt;
    }
  }
  return out;
}

std::optional<milliseconds> parseResetDuration(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  // Units largest first; "ms" before "m" so that a millisecond is not read as a minute.
  struct Unit {
    std::string_view name;
    double seconds;
  };
  static constexpr std::array<Unit, 6> kUnits{{{"h", 3600.0},
                                               {"ms", 0.001},
                                               {"m", 60.0},
                                               {"s", 1.0},
                                               {"us", 0.000001},
                                               {"ns", 0.000000001}}};
  double total = 0;
  // Larger than any unit's scale, so the first unit always passes the order check.
  double lastScale = 1e12;
  while (!text.empty()) {
    const auto number = readNumber(text);
    if (!number) return std::nullopt;
    const Unit* unit = nullptr;
    for (const Unit& u : kUnits) {
      if (text.starts_with(u.name)) {
        unit = &u;
        break;
      }
    }
    // Each unit must be strictly smaller than the one before, judged by its seconds and not its
    // place in the table, so "1s2m" and "1s1s" fail, as does a number without a unit. "1h2m3.5s"
    // adds 3600, 120 and 3.5 to 3723.5 s, returned as 3723500 ms.
    if (unit == nullptr || unit->seconds >= lastScale) return std::nullopt;
    lastScale = unit->seconds;
    text.remove_prefix(unit->name.size());
    total += *number * unit->seconds;
  }
  return fromSeconds(total);
}

std::optional<milliseconds> parseRetryAfter(std::string_view text, platform::TimePoint now) {
  text = trim(text);
  std::string_view rest = text;
  // Works on the copy `rest`, so the date reader below still sees the whole text. A number with
  // anything after it is not taken as seconds.
  if (const auto seconds = readNumber(rest); seconds && rest.empty()) return fromSeconds(*seconds);
  const auto at = parseIMFDate(text);
  if (!at) return std::nullopt;
  const auto nowMs = std::chrono::duration_cast<milliseconds>(now.time_since_epoch()).count();
  // Keeps the milliseconds of `now`: a date 10 s after the current whole second, read 250 ms into
  // it, waits 9750 ms.
  const std::int64_t waitMs = std::max<std::int64_t>(0, *at * 1000 - nowMs);
  return fromSeconds(static_cast<double>(waitMs) / 1000.0);
}

std::optional<milliseconds> retryWait(
    const std::vector<std::pair<std::string, std::string>>& headers, platform::TimePoint now) {
  std::optional<milliseconds> reset;
  for (const auto& [name, value] : headers) {
    if (equalsIgnoringCase(name, "retry-after")) {
      // An unreadable value does not end the search; a later field of the same name, or the reset
      // fields below, may still answer.
      if (auto wait = parseRetryAfter(value, now)) return wait;
    }
  }
  for (const auto& [name, value] : headers) {
    if (!equalsIgnoringCase(name, "x-ratelimit-reset-requests") &&
        !equalsIgnoringCase(name, "x-ratelimit-reset-tokens")) {
      continue;
    }
    // Both limits must have reset before a request can pass, so the longer wait wins: "1s" and
    // "6m0s" give 360000 ms.
    if (auto wait = parseResetDuration(value); wait && (!reset || *wait > *reset)) reset = wait;
  }
  return reset;
}

std::optional<std::string> readErrorCode(std::string_view body) {
  const auto parsed = platform::json::parse(body);
  if (!parsed) return std::nullopt;
  const boost::json::object* error = errorObject(*parsed);
  if (error == nullptr) return std::nullopt;
  if (auto code = plainMember(*error, "code")) return code;
  return plainMember(*error, "type");
}

bool isInsufficientQuota(std::string_view body) {
  const auto parsed = platform::json::parse(body);
  if (!parsed) return false;
  const boost::json::object* error = errorObject(*parsed);
  if (error == nullptr) return false;
  static constexpr std::array<std::string_view, 2> kKeys{"code", "type"};
  // Looks at both keys even when `code` holds another word, whereas `readErrorCode` stops at the
  // first usable one.
  return std::ranges::any_of(kKeys, [error](std::string_view key) {
    const boost::json::value* v = error->if_contains(key);
    return v != nullptr && v->is_string() && v->get_string() == "insufficient_quota";
  });
}

}  // namespace productDescriptionService
