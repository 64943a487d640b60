#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/time.hpp"

/// Reading the details of a Responses API answer beyond its text: the tokens it cost, how long
/// the API asks a client to wait after a 429, and why it refused. The readers never copy a body
/// into what they return except the short error code, which is checked to be a plain word: a
/// body may echo part of the key.
namespace productDescriptionService {

/// The token counts an answer reports.
struct Usage {
  std::uint64_t InputTokens = 0;
  std::uint64_t OutputTokens = 0;

  friend bool operator==(const Usage&, const Usage&) = default;
};

/// The `usage` object of an answer's body, or nothing when the body has none (an error answer,
/// a body that is no JSON, counts that are no whole numbers from 0).
std::optional<Usage> readUsage(std::string_view body);

/// A duration as the API writes its `x-ratelimit-reset-*` values: numbers with units, largest
/// first ("1s", "6m0s", "250ms", "1h2m3.5s"; units h, m, s, ms, us, ns); nothing for anything
/// else. Rounded up to whole milliseconds.
std::optional<std::chrono::milliseconds> parseResetDuration(std::string_view text);

/// A `Retry-After` value: whole or decimal seconds, or an HTTP date (IMF-fixdate,
/// "Sun, 06 Nov 1994 08:49:37 GMT"), which counts from `now` (a date already past waits 0).
/// Nothing for anything else.
std::optional<std::chrono::milliseconds> parseRetryAfter(std::string_view text,
                                                         platform::TimePoint now);

/// How long the answer's header fields ask to wait before the next request: `Retry-After` when
/// it is there and readable, else the longer of `x-ratelimit-reset-requests` and
/// `x-ratelimit-reset-tokens`; nothing when none says. Names match in any letter case.
std::optional<std::chrono::milliseconds> retryWait(
    const std::vector<std::pair<std::string, std::string>>& headers, platform::TimePoint now);

/// The error object's `code`, else its `type`, when it is a plain word (letters, digits, `_`,
/// `.`, `-`, at most 64 characters); nothing otherwise. Fit for a log line or an item's error.
std::optional<std::string> readErrorCode(std::string_view body);

/// Whether the body of a 429 says the account's quota is used up (`insufficient_quota` as the
/// error's code or type) rather than a rate limit that passes.
bool isInsufficientQuota(std::string_view body);

}  // namespace productDescriptionService
