#include "platform/http/request_parser.hpp"

#include <boost/beast/http/error.hpp>

namespace platform::http {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

namespace {

constexpr RequestFault kNoRoom{503, "Service Unavailable"};
constexpr RequestFault kNotStored{500, "Internal Server Error"};

}  // namespace

RequestParser::~RequestParser() {
  if (spoolTaken_ > 0) spool_.give(spoolTaken_);
}

Status RequestParser::loadSpooledBody() {
  Status st = file_.isOpen() ? file_.readAll(req_.body) : okStatus();
  file_.close();
  if (spoolTaken_ > 0) spool_.give(spoolTaken_);
  spoolTaken_ = 0;
  return st;
}

void RequestParser::on_request_impl(bhttp::verb /*method*/, beast::string_view methodText,
                                    beast::string_view target, int version,
                                    boost::system::error_code& /*ec*/) {
  req_.method.assign(methodText.data(), methodText.size());
  req_.target.assign(target.data(), target.size());
  version_ = version;
}

void RequestParser::on_response_impl(int /*code*/, beast::string_view /*reason*/, int /*version*/,
                                     boost::system::error_code& /*ec*/) {}

void RequestParser::on_field_impl(bhttp::field field, beast::string_view name,
                                  beast::string_view value, boost::system::error_code& /*ec*/) {
  // Trailer fields of a chunked body are dropped: merged into the header fields, they would
  // add fields (Host, Authorization) that no check of the head saw.
  if (is_header_done()) return;
  const std::string_view v(value.data(), value.size());
  if (field == bhttp::field::transfer_encoding) {
    if (framing_.hasTransferEncoding) framing_.transferEncoding.append(", ");
    framing_.transferEncoding.append(v);
    framing_.hasTransferEncoding = true;
  } else if (field == bhttp::field::content_length) {
    framing_.hasContentLength = true;
  } else if (field == bhttp::field::host) {
    ++framing_.hosts;
    framing_.hostsValid = framing_.hostsValid && isValidHost(v);
  }
  req_.headers.add(std::string_view(name.data(), name.size()), v);
}

void RequestParser::on_header_impl(boost::system::error_code& ec) {
  if (auto fault = checkFraming(framing_, version_)) {
    refuse(*fault, ec);
  } else if (framing_.hasTransferEncoding && !chunked()) {
    // A list the check reads as "chunked" but the protocol library does not: its body would be
    // taken for the next request.
    refuse({400, "bad Transfer-Encoding"}, ec);
  } else if (const auto length = content_length(); length && *length > kBodyInMemory) {
    // The whole room at once, before any of the body is read: one that would not fit is
    // refused while its client has sent no more than the head.
    lengthKnown_ = true;
    startSpool(static_cast<size_t>(*length), ec);
  }
}

void RequestParser::on_body_init_impl(const boost::optional<std::uint64_t>& length,
                                      boost::system::error_code& /*ec*/) {
  if (length && *length <= kBodyInMemory) req_.body.reserve(static_cast<size_t>(*length));
}

std::size_t RequestParser::on_body_impl(beast::string_view body, boost::system::error_code& ec) {
  return store(std::string_view(body.data(), body.size()), ec) ? body.size() : 0;
}

void RequestParser::on_chunk_header_impl(std::uint64_t /*size*/, beast::string_view /*extensions*/,
                                         boost::system::error_code& /*ec*/) {}

std::size_t RequestParser::on_chunk_body_impl(std::uint64_t /*remain*/, beast::string_view body,
                                              boost::system::error_code& ec) {
  return store(std::string_view(body.data(), body.size()), ec) ? body.size() : 0;
}

void RequestParser::on_finish_impl(boost::system::error_code& /*ec*/) {}

bool RequestParser::store(std::string_view bytes, boost::system::error_code& ec) {
  if (!file_.isOpen()) {
    if (req_.body.size() + bytes.size() <= kBodyInMemory) {
      req_.body.append(bytes);
      return true;
    }
    if (!startSpool(req_.body.size(), ec)) return false;
  }
  if (!lengthKnown_) {
    if (!spool_.tryTake(bytes.size())) {
      refuse(kNoRoom, ec);
      return false;
    }
    spoolTaken_ += bytes.size();
  }
  if (!file_.append(bytes)) {
    refuse(kNotStored, ec);
    return false;
  }
  return true;
}

bool RequestParser::startSpool(std::size_t reserve, boost::system::error_code& ec) {
  if (!spool_.tryTake(reserve)) {
    refuse(kNoRoom, ec);
    return false;
  }
  spoolTaken_ += reserve;
  if (!file_.open() || !file_.append(req_.body)) {
    refuse(kNotStored, ec);
    return false;
  }
  std::string().swap(req_.body);
  return true;
}

void RequestParser::refuse(RequestFault fault, boost::system::error_code& ec) {
  fault_ = fault;
  ec = bhttp::error::bad_field;
}

}  // namespace platform::http
