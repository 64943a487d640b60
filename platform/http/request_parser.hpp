#pragma once

// Private to platform/http: the protocol library's parser fed into our Request. Includes Beast,
// so only the server and its unit test include this header.

#include <boost/beast/http/basic_parser.hpp>
#include <cstddef>
#include <optional>

#include "platform/http/byte_budget.hpp"
#include "platform/http/framing.hpp"
#include "platform/http/limits.hpp"
#include "platform/http/message.hpp"
#include "platform/http/temp_file.hpp"

namespace platform::http {

/// Parses one request straight into a Request: header fields and body are stored as the parser
/// meets them, with no intermediate header container. A body up to kBodyInMemory is kept in
/// `Request::body`; a larger one is written to a temporary file as it arrives, with its room
/// taken from `spool`, and read into memory by `loadSpooledBody` once complete. A head that
/// breaks the framing or Host rules (checkFraming), or a body that finds no room, ends the
/// parse with an error and `fault()` says why.
class RequestParser final : public boost::beast::http::basic_parser<true> {
 public:
  RequestParser(Request& req, ByteBudget& spool) : req_(req), spool_(spool) {}
  ~RequestParser() override;
  RequestParser(const RequestParser&) = delete;
  RequestParser& operator=(const RequestParser&) = delete;

  /// The protocol version of the request line: 10 or 11.
  [[nodiscard]] int version() const { return version_; }
  /// Why the parse was ended by this class rather than by the protocol library, if so.
  [[nodiscard]] const std::optional<RequestFault>& fault() const { return fault_; }
  /// The size of a complete body that waits in the temporary file; 0 when the body is in
  /// memory already.
  [[nodiscard]] std::size_t spooledSize() const { return file_.isOpen() ? file_.size() : 0; }
  /// Moves a spooled body into `Request::body` and gives its file room back.
  Status loadSpooledBody();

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

  /// Stores body bytes in memory or the file; false (with `ec` set) when there is no room.
  bool store(std::string_view bytes, boost::system::error_code& ec);
  /// Moves the body from memory into a new temporary file, taking `reserve` bytes of room
  /// first (more is taken chunk by chunk when the length was not announced).
  bool startSpool(std::size_t reserve, boost::system::error_code& ec);
  void refuse(RequestFault fault, boost::system::error_code& ec);

  Request& req_;
  ByteBudget& spool_;
  int version_ = 11;
  FramingFields framing_;
  std::optional<RequestFault> fault_;
  TempFile file_;
  std::size_t spoolTaken_ = 0;  ///< room of `spool_` held for the file
  bool lengthKnown_ = false;    ///< the room for the whole body was taken at the start
};

}  // namespace platform::http
