#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/router.hpp"

namespace middleware {

/// The balancers in front whose word on the client's address is taken (TRUSTED_PROXIES).
class TrustedProxies final {
 public:
  /// Keeps the entries that are IPv4 or IPv6 addresses, in their canonical text; the others are
  /// named in the log at start and left out.
  explicit TrustedProxies(const std::vector<std::string>& addresses);

  [[nodiscard]] bool empty() const { return addresses_.empty(); }
  [[nodiscard]] bool contains(std::string_view address) const {
    return addresses_.contains(std::string(address));
  }

 private:
  std::set<std::string> addresses_;
};

/// The canonical text of an IPv4 or IPv6 address (blanks around it dropped), or nothing.
std::optional<std::string> canonicalAddress(std::string_view text);

/// The client's address of a request from `peer`. Only when `peer` is a trusted proxy are the
/// forwarded addresses read: the X-Forwarded-For values in the order they came (each a comma
/// list, every proxy appending the address it was reached from) from the right, skipping
/// trusted proxies, the first address that is not one; an entry that is no address ends the
/// walk, and the address after it (the last one a trusted proxy vouches for) is taken. Without
/// X-Forwarded-For, a valid X-Real-IP. Otherwise the peer itself.
std::string clientAddressOf(std::string_view peer, const std::vector<std::string_view>& forwarded,
                            std::optional<std::string_view> realIP, const TrustedProxies& trusted);

/// Replaces the request's `remoteAddr` (which the request log, the rate limits and the sign-in
/// throttle use) with `clientAddressOf` its headers; with no trusted proxies it does nothing.
platform::http::Handler ClientAddress(TrustedProxies trusted);

}  // namespace middleware
