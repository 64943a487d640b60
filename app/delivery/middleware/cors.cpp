/*
 * Sets the headers before anything else runs, so answers written further down the chain, refusals
 * included, carry them too; an OPTIONS request ends here and reaches no later handler.
 */
#include "app/delivery/middleware/cors.hpp"

#include "platform/http/context.hpp"

namespace middleware {

platform::http::Handler CORSMiddleware() {
  return [](platform::http::Context& ctx) -> platform::Status {
    ctx.setHeader("Access-Control-Allow-Origin", "*");
    ctx.setHeader("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS");
    ctx.setHeader("Access-Control-Allow-Headers", "Content-Type, Authorization");
    if (ctx.methodValue() == platform::http::Method::Options) {
      ctx.sendText(200, "OK");
      return platform::okStatus();
    }
    return ctx.next();
  };
}

}  // namespace middleware
