/*
 * Checks which address counts as the client's, given the peer, the X-Forwarded-For fields,
 * X-Real-IP and the trusted proxies. Headers matter only when the peer is trusted; the forwarded
 * entries are then walked from the right, past trusted proxies, to the first other address.
 */
#include "app/delivery/middleware/client_address.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace middleware {
namespace {

TEST(ClientAddressOf, TakesForwardedAddressesOnlyFromTrustedProxies) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const TrustedProxies trusted({"10.0.0.5", " 10.0.0.6 ", "::1", "balancer.local", ""});
  const std::string logged =
      testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  EXPECT_NE(logged.find("\"balancer.local\" is no address"), std::string::npos) << logged;

  const struct {
    std::string name;
    std::string peer;
    std::vector<std::string_view> forwarded;
    std::optional<std::string_view> realIP;
    std::string want;
  } cases[] = {
      {"untrusted peer: a forged header is ignored",
       "203.0.113.9",
       {"198.51.100.1"},
       "1.2.3.4",
       "203.0.113.9"},
      {"trusted peer, one hop", "10.0.0.5", {"198.51.100.1"}, std::nullopt, "198.51.100.1"},
      {"the client's own prefix is not believed",
       "10.0.0.5",
       {"6.6.6.6, 198.51.100.1"},
       std::nullopt,
       "198.51.100.1"},
      {"chained trusted proxies are skipped",
       "10.0.0.5",
       {"198.51.100.1,10.0.0.6"},
       std::nullopt,
       "198.51.100.1"},
      {"several header fields read in order",
       "10.0.0.5",
       {"6.6.6.6", "198.51.100.1"},
       std::nullopt,
       "198.51.100.1"},
      {"garbage ends the walk at the last vouched hop",
       "10.0.0.5",
       {"198.51.100.1, not-an-address, 10.0.0.6"},
       std::nullopt,
       "10.0.0.6"},
      {"garbage right at the proxy: the peer",
       "10.0.0.5",
       {"1.2.3.4, <script>"},
       std::nullopt,
       "10.0.0.5"},
      {"all hops trusted: the farthest", "10.0.0.5", {"10.0.0.6"}, std::nullopt, "10.0.0.6"},
      {"empty entries are no address", "10.0.0.5", {""}, std::nullopt, "10.0.0.5"},
      {"X-Real-IP without X-Forwarded-For", "10.0.0.5", {}, " 198.51.100.7 ", "198.51.100.7"},
      {"a bad X-Real-IP: the peer", "10.0.0.5", {}, "198.51.100.777", "10.0.0.5"},
      {"IPv6 clients in canonical text", "::1", {"2001:DB8:0:0::1"}, std::nullopt, "2001:db8::1"},
      {"no forwarded fields at all", "10.0.0.6", {}, std::nullopt, "10.0.0.6"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clientAddressOf(c.peer, c.forwarded, c.realIP, trusted), c.want) << c.name;
  }
}

TEST(ClientAddressOf, NoTrustedProxiesMeansThePeerAlways) {
  const TrustedProxies none({});
  EXPECT_TRUE(none.empty());
  // Even a loopback peer gets no trust unless it is listed.
  EXPECT_EQ(clientAddressOf("127.0.0.1", {"198.51.100.1"}, "198.51.100.2", none), "127.0.0.1");
}

}  // namespace
}  // namespace middleware
