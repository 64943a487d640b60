/*
 * Runs checkFraming over a table of header summaries and isValidHost over two lists of Host
 * values. Small helpers build a FramingFields with just the trait a row is about, and the
 * parameterised test passes it on with the HTTP version. The outcome is reduced to one status,
 * with 0 standing for no fault. The rows also fix which status is given when more than one
 * objection applies.
 */
#include "platform/http/framing.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace platform::http {
namespace {

struct FramingCase {
  std::string name;
  FramingFields fields;
  int version;
  int status;  // 0: accepted
};

// GoogleTest finds this overload through the namespace of the type and shows the row's name in
// failure messages instead of the raw bytes of the struct.
void PrintTo(const FramingCase& c, std::ostream* os) {
  *os << c.name;
}

FramingFields host() {
  FramingFields f;
  f.hosts = 1;
  return f;
}

// Starts from one valid host, so that a refusal comes from the coding and not from the Host check.
// Presence is a flag of its own, which lets an empty value still count as a field that was sent.
FramingFields coded(std::string transferEncoding, bool contentLength = false) {
  FramingFields f = host();
  f.transferEncoding = std::move(transferEncoding);
  f.hasTransferEncoding = true;
  f.hasContentLength = contentLength;
  return f;
}

FramingFields hosts(int n, bool valid = true) {
  FramingFields f;
  f.hosts = n;
  f.hostsValid = valid;
  return f;
}

class FramingTest : public testing::TestWithParam<FramingCase> {};

TEST_P(FramingTest, RefusesWhatCouldMoveTheEndOfTheBody) {
  const auto fault = checkFraming(GetParam().fields, GetParam().version);
  EXPECT_EQ(fault ? fault->status : 0, GetParam().status);
  if (fault) {
    EXPECT_FALSE(fault->reason.empty());
  }
}

// Contradictory or malformed framing expects 400, a coding that is merely unsupported expects 501.
// The contradiction wins: "xchunked" alone gives 501, but with a Content-Length it gives 400.
// Order counts as well: "chunked, identity" gives 400 because chunked is not last, though
// "identity" alone gives 501.
INSTANTIATE_TEST_SUITE_P(
    Rfc9112, FramingTest,
    testing::Values(FramingCase{"NoBodyFields", host(), 11, 0},
                    FramingCase{"ContentLengthAlone",
                                [] {
                                  auto f = host();
                                  f.hasContentLength = true;
                                  return f;
                                }(),
                                11, 0},
                    FramingCase{"Chunked", coded("chunked"), 11, 0},
                    FramingCase{"ChunkedInOtherLetters", coded("Chunked"), 11, 0},
                    FramingCase{"ChunkedWithEmptyListElements", coded(" , chunked ,"), 11, 0},
                    FramingCase{"ChunkedNotLast", coded("chunked, identity"), 11, 400},
                    FramingCase{"ChunkedTwice", coded("chunked, chunked"), 11, 400},
                    FramingCase{"UnknownCodingAlone", coded("xchunked"), 11, 501},
                    FramingCase{"IdentityAlone", coded("identity"), 11, 501},
                    FramingCase{"CompressionBeforeChunked", coded("gzip, chunked"), 11, 501},
                    FramingCase{"ChunkedWithParameters", coded("chunked;q=1"), 11, 501},
                    FramingCase{"EmptyValue", coded(""), 11, 400},
                    FramingCase{"NoToken", coded("chu nked"), 11, 400},
                    FramingCase{"TogetherWithContentLength", coded("chunked", true), 11, 400},
                    FramingCase{"UnknownCodingWithContentLength", coded("xchunked", true), 11, 400},
                    FramingCase{"InHttp10", coded("chunked"), 10, 400},
                    FramingCase{"NoHostInHttp11", hosts(0), 11, 400},
                    FramingCase{"NoHostInHttp10", hosts(0), 10, 0},
                    FramingCase{"TwoHostsInHttp11", hosts(2), 11, 400},
                    FramingCase{"TwoHostsInHttp10", hosts(2), 10, 400},
                    FramingCase{"BadHostInHttp10", hosts(1, false), 10, 400},
                    FramingCase{"BadHost", hosts(1, false), 11, 400}),
    [](const testing::TestParamInfo<FramingCase>& info) { return info.param.name; });

TEST(FramingHost, AcceptsHostsWithOptionalPorts) {
  // An empty host is accepted, and so is a colon with no digits after it, as in the last value.
  for (const char* value : {"", "x", "localhost", "127.0.0.1:3000", "shop.example.test:443",
                            "[::1]", "[::1]:8080", "caf%C3%A9.example", "a-b_c~d:"}) {
    EXPECT_TRUE(isValidHost(value)) << value;
  }
}

TEST(FramingHost, RefusesWhatIsNoHost) {
  // Without brackets a second colon is refused, so "a:b:c" fails where "[::1]" passes. An escape
  // needs two hex digits, which rules out "ho%2" and "ho%zz".
  for (const char* value : {"a b", "a/b", "user@host", "a:b:c", ":80", "host:8o", "[::1", "[]",
                            "[::1]x", "ho%2", "ho%zz", "a?b", "a#b", "a\"b"}) {
    EXPECT_FALSE(isValidHost(value)) << value;
  }
}

}  // namespace
}  // namespace platform::http
