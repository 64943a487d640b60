// libFuzzer target for the request parser: request heads and bodies as they come off a socket.
//
// Input: the bytes a client sends, fed to the parser in two parts (the first byte of the input
// says where the cut is), as reads from a socket split them.
//
// Invariants: a request the parser accepts says where its body ends in one way only (a
// Transfer-Encoding it accepted is read as chunked; never beside Content-Length), an HTTP/1.1
// one has exactly one Host (trailer fields never join the header fields); a body over the
// in-memory size lives in its temporary file until it is loaded and then has the file's size;
// whatever happens, the room taken for temporary files is back when the parser is gone; a
// request it refuses by itself is 400 or 501 (the room for files holds the largest body).

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <string>

#include "platform/core/text.hpp"
#include "platform/http/headers.hpp"
#include "platform/http/request_parser.hpp"
#include "tests/fuzz/fuzz_support.hpp"

namespace {

using fuzz::require;
using platform::equalsIgnoringAsciiCase;
using platform::http::ByteBudget;
using platform::http::kBodyInMemory;
using platform::http::Request;
using platform::http::RequestParser;

size_t count(const Request& req, std::string_view name) {
  size_t n = 0;
  for (const auto& field : req.headers) {
    if (equalsIgnoringAsciiCase(field.name, name)) ++n;
  }
  return n;
}

/// Feeds what `buffer` holds to the parser as the server does, until it needs more or stops;
/// what it did not take stays in `buffer`, for more to be appended.
bool feed(RequestParser& parser, std::string& buffer, boost::system::error_code& ec) {
  while (!buffer.empty() && !parser.is_done()) {
    const size_t used = parser.put(boost::asio::buffer(buffer.data(), buffer.size()), ec);
    buffer.erase(0, used);
    if (ec == boost::beast::http::error::need_more) {
      ec = {};
      return true;
    }
    if (ec) return false;
    if (used == 0) return true;
  }
  return true;
}

void check(std::string_view input) {
  ByteBudget spool(std::size_t{4} << 20);  // as much as the largest body
  {
    Request req;
    RequestParser parser(req, spool);
    parser.header_limit(4096);
    parser.body_limit(4 * 1024 * 1024);
    const size_t cut = input.empty() ? 0 : static_cast<unsigned char>(input[0]) % input.size();
    std::string buffer(input.substr(0, cut));
    boost::system::error_code ec;
    bool fed = feed(parser, buffer, ec);
    if (fed && !parser.is_done()) {
      buffer.append(input.substr(cut));
      fed = feed(parser, buffer, ec);
    }
    if (!fed) {
      if (parser.fault()) require(parser.fault()->status == 400 || parser.fault()->status == 501);
    } else if (parser.is_done()) {
      const size_t codings = count(req, "Transfer-Encoding");
      if (codings > 0) require(parser.chunked() && count(req, "Content-Length") == 0);
      if (parser.version() == 11) require(count(req, "Host") == 1);
      const size_t spooled = parser.spooledSize();
      if (spooled > 0) {
        require(req.body.empty());
        require(parser.loadSpooledBody().ok());
        require(req.body.size() == spooled);
      } else {
        require(req.body.size() <= kBodyInMemory);
      }
    }
  }
  require(spool.inUse() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check(fuzz::asText(data, size));
  return 0;
}
