/*
 * Turns an error into an HTTP answer with the error's own status, or 500 when that is 0.
 */
#include "app/delivery/web/server.hpp"
#include "app/utils/responseErrors/response_errors.hpp"

namespace web {

platform::Status customErrorHandler(platform::http::Context& ctx, const platform::Error& err) {
  const int status = err.httpStatus() != 0 ? err.httpStatus() : 500;
  return responseErrors::sendErrorText(ctx, status, err.text());
}

}  // namespace web
