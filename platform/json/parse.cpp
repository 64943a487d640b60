#include "platform/json/parse.hpp"

#include <exception>
#include <string>

#include <boost/json/parse.hpp>

namespace platform::json {

Result<boost::json::value> parse(std::string_view text) {
  try {
    boost::system::error_code ec;
    boost::json::value value = boost::json::parse(text, ec);
    if (ec) return Error::make(ec.message());
    return value;
  } catch (const std::exception& e) {
    // Allocation failures surface as exceptions even on the error-code path.
    return Error::make(e.what());
  }
}

}  // namespace platform::json
