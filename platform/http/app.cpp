/*
 * Turns one request into an answer by running the router's entry list, with returned errors and
 * escaping exceptions meeting in the context's error handler. A last check of the response fields
 * follows, also for errors answered without routing.
 */
#include "platform/http/app.hpp"

#include <exception>

namespace platform::http {

void App::serve(Request& request, Response& response) const {
  const auto method = parseMethod(request.method);
  // This answer is made before a Context exists, so neither entries nor error handler see it.
  if (!method) {
    response.status = 501;
    response.headers.set("Content-Type", "text/plain; charset=utf-8");
    response.body = "Not Implemented";
    return;
  }
  Context ctx(request, response, *method, router_, errorHandler_);
  try {
    const Status st = router_.runFrom(ctx, 0);
    if (!st) ctx.handleError(st.error());
  } catch (const std::exception& e) {
    ctx.handleError(Error::make(e.what()));
  } catch (...) {
    ctx.handleError(Error::make("unknown exception"));
  }
  refuseUnsafeFields(ctx);
}

void App::refuseUnsafeFields(Context& ctx) {
  // Fields set outside the routes (by middleware, or by an error answer) are checked last.
  if (const Status st = ctx.checkResponseFields(); !st) {
    ctx.handleError(st.error());
    // The error handler may set a bad field again; that check has then emptied the answer, leaving
    // a bare 500.
    if (!ctx.checkResponseFields()) ctx.response().status = 500;
  }
}

void App::answerError(const Error& error, Response& response) const {
  Request request;
  request.method = "GET";
  request.target = "/";
  request.path = "/";
  Context ctx(request, response, Method::Get, router_, errorHandler_);
  ctx.handleError(error);
  refuseUnsafeFields(ctx);
}

}  // namespace platform::http
