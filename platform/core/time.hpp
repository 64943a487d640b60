#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

/// A point in time with microsecond precision (what DATETIME(6) columns hold).
using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

/// A time as whole seconds since the epoch and the microseconds past that second.
struct SplitTime {
  std::int64_t Seconds = 0;
  /// 0 to 999'999, also before 1970: the seconds are rounded down.
  std::int64_t Micros = 0;
};

/// `t` split into the second it falls in and the microseconds past it.
SplitTime splitSeconds(TimePoint t);

/// RFC 3339 in the local time zone with up to nine fractional digits, trailing zeros dropped,
/// and the offset ("+01:00") or "Z": "2025-03-14T09:26:53.5+01:00".
std::string formatRFC3339Nano(TimePoint t);

/// Parses a database date-time text ("YYYY-MM-DD HH:MM:SS[.ffffff]") as local time.
std::optional<TimePoint> parseLocalDateTime(std::string_view text);

/// The database date-time text of `t` in local time, with microseconds.
std::string formatLocalDateTime(TimePoint t);

/// Makes the C library read the system's time zone once: with TZ unset it checks the zone file
/// again on every local-time conversion (a stat(2) per mktime call); naming the same file in TZ
/// keeps what local time means and loads it only once. An explicit TZ is left as it is. Call at
/// start-up, before any other thread exists.
void pinLocalTimeZone();

/// The current time.
inline TimePoint now() {
  return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

}  // namespace platform
