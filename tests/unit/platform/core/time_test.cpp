/*
 * Checks how time points split into seconds and microseconds and how they are written and read as
 * RFC 3339 and database text. The formatting tests depend on the process-wide TZ variable, so they
 * run their checks inside inZone, which switches the zone and puts the old one back.
 */
#include "platform/core/time.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace platform {
namespace {

// Runs the body with TZ set to `zone`, restoring the previous zone afterwards.
template <class F>
void inZone(const char* zone, F body) {
  const char* old = std::getenv("TZ");
  // Copied because setenv may overwrite or release the text that getenv points to.
  const std::string saved = old != nullptr ? old : "";
  setenv("TZ", zone, 1);
  // Makes the C library read TZ again; localtime_r is not required to do so by itself.
  tzset();
  body();
  // From here old serves only to tell whether TZ was set; its text may be gone.
  if (old != nullptr) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(SplitSeconds, MicrosStayInTheSecondAlsoBefore1970) {
  const struct {
    std::int64_t micros;
    std::int64_t seconds;
    std::int64_t fraction;
  } cases[] = {
      {0, 0, 0},
      {1, 0, 1},
      {999'999, 0, 999'999},
      {1'000'000, 1, 0},
      {1'700'000'000'250'000, 1'700'000'000, 250'000},
      // Truncating division would give second 0 and a negative fraction here.
      {-1, -1, 999'999},
      {-999'999, -1, 1},
      {-1'000'000, -1, 0},
      {-1'000'001, -2, 999'999},
  };
  for (const auto& c : cases) {
    // Seconds round down so the fraction stays in 0..999'999: -1'000'001 gives second -2, as
    // -2'000'000 + 999'999 = -1'000'001.
    const SplitTime split = splitSeconds(TimePoint{std::chrono::microseconds(c.micros)});
    EXPECT_EQ(split.Seconds, c.seconds) << c.micros;
    EXPECT_EQ(split.Micros, c.fraction) << c.micros;
  }
}

TEST(TimeFormat, Rfc3339WithTrimmedFractionAndLocalOffset) {
  const TimePoint t{std::chrono::microseconds(1'700'000'000'250'000)};
  inZone("UTC", [&] {
    // Trailing zeros go: 250'000 µs prints as .25, and a whole second prints no fraction.
    EXPECT_EQ(formatRFC3339Nano(t), "2023-11-14T22:13:20.25Z");
    EXPECT_EQ(formatRFC3339Nano(TimePoint{std::chrono::seconds(1'700'000'000)}),
              "2023-11-14T22:13:20Z");
  });
  // POSIX TZ offsets count westward, so -1:30 lies ahead of UTC and 22:13:20 becomes 23:43:20.
  inZone("<+0130>-1:30", [&] { EXPECT_EQ(formatRFC3339Nano(t), "2023-11-14T23:43:20.25+01:30"); });
  inZone("<-05>5", [&] { EXPECT_EQ(formatRFC3339Nano(t), "2023-11-14T17:13:20.25-05:00"); });
}

TEST(TimeFormat, DatabaseTextRoundTripsInLocalTime) {
  inZone("<+02>-2", [] {
    const auto t = parseLocalDateTime("2026-03-04 05:06:07.000123");
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(formatLocalDateTime(*t), "2026-03-04 05:06:07.000123");
    EXPECT_EQ(formatRFC3339Nano(*t), "2026-03-04T05:06:07.000123+02:00");
    // The database form keeps six fraction digits even when they are zero, and a date alone reads
    // as midnight.
    EXPECT_EQ(formatLocalDateTime(*parseLocalDateTime("2026-03-04 05:06:07")),
              "2026-03-04 05:06:07.000000");
    EXPECT_EQ(formatLocalDateTime(*parseLocalDateTime("2026-03-04")), "2026-03-04 00:00:00.000000");
    EXPECT_FALSE(parseLocalDateTime("not a date").has_value());
  });
}

}  // namespace
}  // namespace platform
