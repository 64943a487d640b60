#pragma once

// Private to platform/http: the protocol library's parser fed into our Request. Includes Beast,
// so only the server and its unit test include this header.

#include <boost/beast/http/basic_parser.hpp>
#include <cstddef>
#include <optional>

#include "platform/http/framing.hpp"
#include "platform/http/message.hpp"

namespace platform::http {

/// Parses one request straight into a Request: header fields and body are stored as the parser
/// meets them, with no intermediate header container. A head that breaks the framing or Host
/// rules (checkFraming) ends the parse with an error, before any of the body is read, and
/// `fault()` says why.
class RequestParser final : public boost::beast::http::basic_parser<true> {
 public:
  explicit RequestParser(Request& req) : req_(req) {}

  /// The protocol version of the request line: 10 or 11.
  [[nodiscard]] int version() const { return version_; }
  /// Why the parse was ended by this class rather than by the protocol library, if so.
  [[nodiscard]] const std::optional<RequestFault>& fault() const { return fault_; }

 private:
  void on_request_impl(boost::beast::http::verb method, boost::beast::string_view methodText,
                       boost::beast::string_view target, int version,
                       boost::system::error_code& ec) override;
  void on_response_impl(int code, boost::beast::string_view reason, int version,
                        boost::system::error_code& ec) override;
  void on_field_impl(boost::beast::http::field field, boost::beast::string_view name,
                     boost::beast::string_view value, boost::system::error_code& ec) override;
  void on_header_impl(boost::system::error_code& ec) override;
  void on_body_init_impl(const boost::optional<std::uint64_t>& length,
                         boost::system::error_code& ec) override;
  std::size_t on_body_impl(boost::beast::string_view body, boost::system::error_code& ec) override;
  void on_chunk_header_impl(std::uint64_t size, boost::beast::string_view extensions,
                            boost::system::error_code& ec) override;
  std::size_t on_chunk_body_impl(std::uint64_t remain, boost::beast::string_view body,
                                 boost::system::error_code& ec) override;
  void on_finish_impl(boost::system::error_code& ec) override;

  void refuse(RequestFault fault, boost::system::error_code& ec);

  Request& req_;
  int version_ = 11;
  FramingFields framing_;
  std::optional<RequestFault> fault_;
};

}  // namespace platform::http
