/*
 * Renders a signed nanosecond count as compact text in integer arithmetic alone, so nothing is
 * rounded: magnitudes under a second take one unit, longer ones are split into hours, minutes and
 * fractional seconds.
 */
#include "platform/core/duration.hpp"

#include <cstdint>

namespace platform {
namespace {

// Appends v / 10^prec with the fraction's trailing zeros (and a bare dot) dropped.
void appendFraction(std::string& out, std::uint64_t v, int prec) {
  std::string frac;
  bool significant = false;
  for (int i = 0; i < prec; ++i) {
    const auto digit = static_cast<char>('0' + v % 10);
    significant = significant || digit != '0';
    // Digits arrive lowest first, so zeros are skipped until one counts: 1500 with prec 3 drops
    // two zeros, keeps the 5 and leaves v at 1, giving 1.5.
    if (significant) frac.insert(frac.begin(), digit);
    v /= 10;
  }
  out.append(std::to_string(v));
  if (!frac.empty()) out.append(".").append(frac);
}

}  // namespace

std::string formatDuration(std::chrono::nanoseconds d) {
  const std::int64_t n = d.count();
  if (n == 0) return "0s";
  const bool negative = n < 0;
  // Adding 1 before negating keeps the smallest 64-bit value from overflowing.
  std::uint64_t u =
      negative ? static_cast<std::uint64_t>(-(n + 1)) + 1 : static_cast<std::uint64_t>(n);
  std::string out = negative ? "-" : "";
  constexpr std::uint64_t kSecond = 1'000'000'000;
  if (u < kSecond) {
    if (u < 1'000) {
      out.append(std::to_string(u)).append("ns");
    } else if (u < 1'000'000) {
      appendFraction(out, u, 3);
      out.append("µs");
    } else {
      appendFraction(out, u, 6);
      out.append("ms");
    }
    return out;
  }
  const std::uint64_t hours = u / (3600 * kSecond);
  u -= hours * 3600 * kSecond;
  const std::uint64_t minutes = u / (60 * kSecond);
  u -= minutes * 60 * kSecond;
  if (hours > 0) out.append(std::to_string(hours)).append("h");
  // Zero minutes still print after hours.
  if (hours > 0 || minutes > 0) out.append(std::to_string(minutes)).append("m");
  appendFraction(out, u, 9);
  out.append("s");
  return out;
}

}  // namespace platform
