/*
 * Decides which address a request counts as coming from before the rest of the chain runs.
 * TrustedProxies compares plain strings, so configured entries and forwarded hops both go through
 * canonicalAddress first; otherwise two spellings of one IPv6 address would not match. The handler
 * gathers the header values and leaves the choice to clientAddressOf, which works on its arguments
 * alone and never touches the request.
 */
#include "app/delivery/middleware/client_address.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>

#include <array>
#include <utility>

#include "platform/http/context.hpp"
#include "platform/log/log.hpp"

namespace middleware {
namespace {

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::optional<std::string> canonicalAddress(std::string_view text) {
  const std::string address(trimmed(text));
  // INET6_ADDRSTRLEN counts the terminating NUL, so text of that length or more cannot be an
  // address.
  if (address.empty() || address.size() >= INET6_ADDRSTRLEN) return std::nullopt;
  std::array<char, INET6_ADDRSTRLEN> out{};
  in_addr v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
    return std::string(inet_ntop(AF_INET, &v4, out.data(), out.size()));
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
    return std::string(inet_ntop(AF_INET6, &v6, out.data(), out.size()));
  }
  return std::nullopt;
}

TrustedProxies::TrustedProxies(const std::vector<std::string>& addresses) {
  for (const auto& entry : addresses) {
    if (auto address = canonicalAddress(entry)) {
      addresses_.insert(std::move(*address));
    } else {
      platform::log::print("TRUSTED_PROXIES: \"" + entry + "\" is no address; left out");
    }
  }
}

std::string clientAddressOf(std::string_view peer, const std::vector<std::string_view>& forwarded,
                            std::optional<std::string_view> realIP, const TrustedProxies& trusted) {
  // The peer is compared as given, so it matches only when it is already in canonical text.
  if (!trusted.contains(peer)) return std::string(peer);
  std::vector<std::string_view> hops;
  for (const std::string_view value : forwarded) {
    for (size_t start = 0;;) {
      const size_t comma = value.find(',', start);
      // Without a further comma the count is npos, which takes the rest. An empty piece, as in
      // "A,,B", is kept as a hop and later ends the walk.
      hops.push_back(value.substr(start, comma == std::string_view::npos ? comma : comma - start));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  }
  // A header that is present but empty still gives one empty hop, so X-Real-IP is not consulted
  // then and the peer is returned.
  if (hops.empty()) {
    if (realIP) {
      if (auto address = canonicalAddress(*realIP)) return std::move(*address);
    }
    return std::string(peer);
  }
  // From the right: what the nearest proxy saw first; each trusted one vouches for the next.
  std::string vouched(peer);
  // With P and Q trusted and P the peer, "A, B, Q" passes over Q and returns B. A is never looked
  // at, because B's word on it is not taken.
  for (auto hop = hops.rbegin(); hop != hops.rend(); ++hop) {
    auto address = canonicalAddress(*hop);
    if (!address) break;
    if (!trusted.contains(*address)) return std::move(*address);
    vouched = std::move(*address);
  }
  return vouched;
}

platform::http::Handler ClientAddress(TrustedProxies trusted) {
  return [trusted = std::move(trusted)](platform::http::Context& ctx) -> platform::Status {
    if (trusted.empty()) return ctx.next();
    auto& req = ctx.request();
    if (!trusted.contains(req.remoteAddr)) return ctx.next();
    std::vector<std::string_view> forwarded;
    // The header can occur several times, so every field is walked in order instead of asking for
    // one value.
    for (const auto& field : req.headers) {
      if (field.name.size() == 15 && strcasecmp(field.name.c_str(), "X-Forwarded-For") == 0) {
        forwarded.emplace_back(field.value);
      }
    }
    req.remoteAddr =
        clientAddressOf(req.remoteAddr, forwarded, req.headers.get("X-Real-IP"), trusted);
    return ctx.next();
  };
}

}  // namespace middleware
