/*
 * Feeds complete or truncated HTTP requests to RequestParser and checks the result, the parsed
 * Request and the room taken from a ByteBudget. Small bodies land in req.body; larger ones go to a
 * file whose size is charged to the budget until loadSpooledBody brings them into memory or the
 * parser is destroyed. The parser writes into the Request and the budget it was given, so both are
 * declared before it and outlive it. Other tests check that a head with doubtful framing is
 * refused and that trailers stay out of the headers.
 */
#include "platform/http/request_parser.hpp"

#include <gtest/gtest.h>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <ostream>
#include <string>

#include "platform/core/text.hpp"

namespace platform::http {
namespace {

constexpr size_t kMiB = size_t{1024} * 1024;

/// What parsing `wire` whole gave.
struct Parsed {
  bool done = false;
  boost::system::error_code ec;
  size_t consumed = 0;
};

// Repeats put until the message is complete, the input runs out or an error comes up, since one
// call need not consume everything. Bytes after a complete message are left alone, so consumed
// tells where the first request ended.
Parsed parse(RequestParser& parser, const std::string& wire) {
  Parsed out;
  // This is more than any body used here and more than the 1 MiB budgets, so a refusal for lack of
  // room comes from the budget and not from this limit.
  parser.body_limit(4 * kMiB);
  while (out.consumed < wire.size() && !parser.is_done()) {
    const size_t used = parser.put(
        boost::asio::buffer(wire.data() + out.consumed, wire.size() - out.consumed), out.ec);
    out.consumed += used;
    // Running out of input is no failure: the error is cleared, and a truncated request shows as
    // done == false with an empty ec.
    if (out.ec == boost::beast::http::error::need_more) {
      out.ec = {};
      break;
    }
    if (out.ec) break;
  }
  out.done = parser.is_done();
  return out;
}

std::string post(const std::string& fields, const std::string& body) {
  return "POST /save HTTP/1.1\r\nHost: x\r\n" + fields + "\r\n" + body;
}

std::string withLength(const std::string& body) {
  return post("Content-Length: " + std::to_string(body.size()) + "\r\n", body);
}

// Writes each piece as its size in hex, a line break, the data and another line break, then the
// closing chunk of size 0. The last piece may be shorter: 100,003 bytes in chunks of 7000 make
// fourteen full ones and one of 2003.
std::string chunked(const std::string& body, size_t chunk) {
  std::string out;
  for (size_t at = 0; at < body.size(); at += chunk) {
    const std::string part = body.substr(at, chunk);
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", part.size());
    out += size + part + "\r\n";
  }
  return post("Transfer-Encoding: chunked\r\n", out + "0\r\n\r\n");
}

TEST(RequestParserBody, SmallBodyStaysInMemory) {
  ByteBudget spool(kMiB);
  Request req;
  RequestParser parser(req, spool);
  // Exactly kBodyInMemory bytes is the largest body that still stays in memory, so this tests the
  // boundary itself.
  const std::string body(kBodyInMemory, 'a');
  const Parsed p = parse(parser, withLength(body));
  ASSERT_TRUE(p.done) << p.ec.message();
  EXPECT_EQ(parser.spooledSize(), 0U);
  EXPECT_EQ(req.body, body);
  EXPECT_EQ(spool.inUse(), 0U);
}

TEST(RequestParserBody, LargerBodyGoesToAFileUntilComplete) {
  // With a Content-Length the size is known from the head, with chunks it only emerges on the way;
  // both must end up with the same charge.
  for (const bool isChunked : {false, true}) {
    ByteBudget spool(kMiB);
    Request req;
    const std::string body = std::string(100'000, 'b') + "end";
    {
      RequestParser parser(req, spool);
      const Parsed p = parse(parser, isChunked ? chunked(body, 7000) : withLength(body));
      ASSERT_TRUE(p.done) << p.ec.message();
      // Nothing of it is held in memory, only in the file and its room.
      EXPECT_EQ(parser.spooledSize(), body.size());
      EXPECT_LE(req.body.capacity(), kBodyInMemory);
      EXPECT_EQ(spool.inUse(), body.size());
      // Loading moves the body into req.body and returns its room at once, while the parser is
      // still alive.
      ASSERT_TRUE(parser.loadSpooledBody());
      EXPECT_EQ(req.body, body);
      EXPECT_EQ(parser.spooledSize(), 0U);
      EXPECT_EQ(spool.inUse(), 0U);
    }
    // The parser is gone by now; its destructor must not have taken or left any charge after the
    // load.
    EXPECT_EQ(spool.inUse(), 0U);
  }
}

TEST(RequestParserBody, RoomIsGivenBackWhenTheRequestIsDropped) {
  ByteBudget spool(kMiB);
  Request req;
  {
    RequestParser parser(req, spool);
    const std::string wire = withLength(std::string(200'000, 'c'));
    // Only about half of the body arrives, yet the full 200,000 bytes are charged, because the
    // room is taken by the announced length.
    const Parsed p = parse(parser, wire.substr(0, wire.size() / 2));
    EXPECT_FALSE(p.done);
    EXPECT_EQ(spool.inUse(), 200'000U);
  }
  EXPECT_EQ(spool.inUse(), 0U);
}

TEST(RequestParserBody, AnnouncedBodyWithoutRoomIsRefusedBeforeItIsRead) {
  ByteBudget spool(kMiB);
  // Leaves 50,000 bytes free, too few for the 60,000 announced below.
  ASSERT_TRUE(spool.tryTake(kMiB - 50'000));
  Request req;
  RequestParser parser(req, spool);
  // The head alone is enough to refuse it: its client need not send the body first.
  const Parsed p = parse(parser, post("Content-Length: 60000\r\n", ""));
  EXPECT_FALSE(p.done);
  ASSERT_TRUE(parser.fault());
  EXPECT_EQ(parser.fault()->status, 503);
  // The refused request took nothing; what remains in use is the share taken above.
  EXPECT_EQ(spool.inUse(), kMiB - 50'000);
}

TEST(RequestParserBody, ChunkedBodyThatOutgrowsTheRoomIsRefused) {
  ByteBudget spool(50'000);
  Request req;
  RequestParser parser(req, spool);
  // No length is announced, so the parser cannot refuse at the head. The body of 80,000 bytes
  // outgrows the 50,000 of room while its chunks are coming in.
  const Parsed p = parse(parser, chunked(std::string(80'000, 'e'), 4000));
  EXPECT_FALSE(p.done);
  ASSERT_TRUE(parser.fault());
  EXPECT_EQ(parser.fault()->status, 503);
  EXPECT_LE(spool.inUse(), 50'000U);
}

// One head to try: fields holds complete header lines, each with its line break, and the test adds
// the blank line and the body.
struct HeadCase {
  const char* name;
  std::string fields;
  int status;  // 0: parsed, with the body "abc"
};

void PrintTo(const HeadCase& c, std::ostream* os) {
  *os << c.name;
}

class RequestParserHeadTest : public testing::TestWithParam<HeadCase> {};

// Whatever the head says, the bytes after it are either read as this request's body or
// refused: never left over to be taken for a second request.
TEST_P(RequestParserHeadTest, BodyIsReadAsThisRequestsOrRefused) {
  ByteBudget spool(kMiB);
  Request req;
  RequestParser parser(req, spool);
  const std::string smuggled = "GET /admin HTTP/1.1\r\nHost: x\r\n\r\n";
  // The "\r\n" before the 3 is the blank line that ends the head. The same chunked body follows in
  // each row, whatever its fields claim.
  const std::string wire =
      "POST /save HTTP/1.1\r\n" + GetParam().fields + "\r\n3\r\nabc\r\n0\r\n\r\n";
  const Parsed p = parse(parser, wire + smuggled);
  if (GetParam().status == 0) {
    ASSERT_TRUE(p.done) << p.ec.message();
    EXPECT_EQ(req.body, "abc");
    // Parsing must stop exactly where the first request ends, with the appended GET not consumed.
    EXPECT_EQ(p.consumed, wire.size());
  } else {
    // Refused by the checks here or, for some, by the protocol library already (then the
    // server answers 400 with the library's text).
    ASSERT_TRUE(p.ec);
    // Without a fault of its own the parser leaves the error to the library, which counts as 400
    // here.
    EXPECT_EQ(parser.fault() ? parser.fault()->status : 400, GetParam().status) << p.ec.message();
    EXPECT_TRUE(req.body.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    TransferEncodingAndHost, RequestParserHeadTest,
    testing::Values(
        HeadCase{"Chunked", "Host: x\r\nTransfer-Encoding: chunked\r\n", 0},
        HeadCase{"ChunkedWithBlankElements", "Host: x\r\nTransfer-Encoding: , chunked ,\r\n", 0},
        HeadCase{"UnknownCoding", "Host: x\r\nTransfer-Encoding: xchunked\r\n", 501},
        HeadCase{"ChunkedThenIdentity", "Host: x\r\nTransfer-Encoding: chunked, identity\r\n", 400},
        HeadCase{"CompressedThenChunked", "Host: x\r\nTransfer-Encoding: gzip, chunked\r\n", 501},
        HeadCase{"ChunkedOverTwoLinesThenIdentity",
                 "Host: x\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n", 400},
        HeadCase{"UnknownCodingAndLength",
                 "Host: x\r\nTransfer-Encoding: xchunked\r\nContent-Length: 15\r\n", 400},
        HeadCase{"LengthAndChunked",
                 "Host: x\r\nContent-Length: 15\r\nTransfer-Encoding: chunked\r\n", 400},
        HeadCase{"ChunkedWithParameter", "Host: x\r\nTransfer-Encoding: chunked;x=1\r\n", 501},
        HeadCase{"NoHost", "Transfer-Encoding: chunked\r\n", 400},
        HeadCase{"TwoHosts", "Host: x\r\nHost: y\r\nTransfer-Encoding: chunked\r\n", 400},
        HeadCase{"HostWithPath", "Host: x/y\r\nTransfer-Encoding: chunked\r\n", 400}),
    [](const testing::TestParamInfo<HeadCase>& info) { return std::string(info.param.name); });

// Fields after a chunked body are not header fields: checks of the head never saw them.
TEST(RequestParserHead, TrailerFieldsDoNotJoinTheHeaderFields) {
  ByteBudget spool(kMiB);
  Request req;
  RequestParser parser(req, spool);
  const Parsed p =
      parse(parser, post("Transfer-Encoding: chunked\r\n",
                         "3\r\nabc\r\n0\r\nAuthorization: Bearer x\r\nHost: y\r\n\r\n"));
  ASSERT_TRUE(p.done) << p.ec.message();
  EXPECT_EQ(req.body, "abc");
  EXPECT_FALSE(req.headers.has("Authorization"));
  EXPECT_EQ(req.headers.get("Host"), "x");
  size_t hosts = 0;
  // get shows only one value, so the loop counts the Host fields to prove that the trailer did not
  // add a second.
  for (const auto& f : req.headers)
    hosts += platform::equalsIgnoringAsciiCase(f.name, "Host") ? 1 : 0;
  EXPECT_EQ(hosts, 1U);
}

TEST(RequestParserHead, Http10MayComeWithoutHostButNotWithTransferEncoding) {
  ByteBudget spool(kMiB);
  {
    Request req;
    RequestParser parser(req, spool);
    EXPECT_TRUE(parse(parser, "GET /health HTTP/1.0\r\n\r\n").done);
    EXPECT_EQ(parser.version(), 10);
  }
  Request req;
  RequestParser parser(req, spool);
  // A missing Host is fine in HTTP/1.0, as the block above shows, so the 400 is due to the
  // Transfer-Encoding.
  parse(parser, "POST /save HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n");
  ASSERT_TRUE(parser.fault());
  EXPECT_EQ(parser.fault()->status, 400);
}

}  // namespace
}  // namespace platform::http
