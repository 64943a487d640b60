#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "app/delivery/web/server.hpp"

namespace web {

platform::Status customErrorHandler(platform::http::Context& ctx, const platform::Error& err) {
  const int status = err.httpStatus() != 0 ? err.httpStatus() : 500;
  ctx.sendJson(status, boost::json::serialize(boost::json::object{{"error", err.text()}}));
  return platform::okStatus();
}

}  // namespace web
