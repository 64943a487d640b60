/*
 * Converts between microsecond time points and text in the process's local time zone. Both
 * formatters split the instant into whole seconds and a remainder, then take the calendar fields
 * from localtime_r; the parser goes the other way through mktime. The zone is process-wide state,
 * so pinLocalTimeZone has to run before the conversions that rely on it.
 */
#include "platform/core/time.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace platform {
namespace {

std::tm localParts(std::time_t secs) {
  std::tm tm{};
  localtime_r(&secs, &tm);
  return tm;
}

}  // namespace

SplitTime splitSeconds(TimePoint t) {
  constexpr std::int64_t kPerSecond = 1'000'000;
  const std::int64_t micros = t.time_since_epoch().count();
  SplitTime split{micros / kPerSecond, micros % kPerSecond};
  // Division truncates toward zero; before 1970 the second is the one below.
  if (split.Micros < 0) {
    // One microsecond before 1970 divides into 0 and -1, which becomes second -1 with 999999
    // micros.
    split.Micros += kPerSecond;
    --split.Seconds;
  }
  return split;
}

void pinLocalTimeZone() {
  // An existing TZ wins, even an empty one. Changing the environment can race with getenv in other
  // threads, so call this before starting them.
  if (std::getenv("TZ") == nullptr) ::setenv("TZ", ":/etc/localtime", 0);
  ::tzset();
}

std::string formatRFC3339Nano(TimePoint t) {
  const auto [secs, frac] = splitSeconds(t);
  const std::tm tm = localParts(static_cast<std::time_t>(secs));
  char buf[80];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900,
                        tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out(buf, static_cast<size_t>(n));
  if (frac != 0) {
    char digits[8];
    // Padding keeps the leading zeros: 50000 becomes 050000, then .05 once trimmed.
    std::snprintf(digits, sizeof digits, "%06lld", static_cast<long long>(frac));
    std::string f(digits);
    while (!f.empty() && f.back() == '0')
      f.pop_back();
    out.append(".").append(f);
  }
  const long offset = tm.tm_gmtoff;
  if (offset == 0) {
    out.push_back('Z');
  } else {
    // The sign is printed separately, so the division works on the magnitude: -12600 gives -03:30.
    const long a = offset < 0 ? -offset : offset;
    n = std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", offset < 0 ? '-' : '+', a / 3600,
                      (a % 3600) / 60);
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

std::optional<TimePoint> parseLocalDateTime(std::string_view text) {
  int y = 0;
  int mo = 0;
  int d = 0;
  int h = 0;
  int mi = 0;
  int s = 0;
  const std::string str(text);
  int consumed = 0;
  // %n stores how many characters were consumed and is not counted in the result, hence six.
  if (std::sscanf(str.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &consumed) !=
      6) {
    if (std::sscanf(str.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &consumed) != 3) return std::nullopt;
  }
  std::int64_t micros = 0;
  if (static_cast<size_t>(consumed) < str.size() && str[static_cast<size_t>(consumed)] == '.') {
    int digits = 0;
    for (size_t i = static_cast<size_t>(consumed) + 1; i < str.size() && digits < 6;
         ++i, ++digits) {
      if (str[i] < '0' || str[i] > '9') break;
      micros = micros * 10 + (str[i] - '0');
    }
    // Scales a short fraction to micros: .5 reads as 5, then five more zeros make 500000.
    for (; digits < 6; ++digits)
      micros *= 10;
  }
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // A negative value lets mktime decide whether daylight saving applies.
  tm.tm_isdst = -1;
  const std::time_t secs = std::mktime(&tm);
  return TimePoint(std::chrono::microseconds(static_cast<std::int64_t>(secs) * 1'000'000 + micros));
}

std::string formatLocalDateTime(TimePoint t) {
  const auto [secs, frac] = splitSeconds(t);
  const std::tm tm = localParts(static_cast<std::time_t>(secs));
  char buf[64];
  const int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%06lld",
                              tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                              tm.tm_sec, static_cast<long long>(frac));
  return {buf, static_cast<size_t>(n)};
}

}  // namespace platform
