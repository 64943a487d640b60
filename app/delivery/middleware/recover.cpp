/*
 * Wraps the rest of the chain in a try block, so that a thrown failure leaves as a returned error
 * like any other.
 */
#include "app/delivery/middleware/recover.hpp"

#include <exception>

#include "platform/http/context.hpp"

namespace middleware {

platform::http::Handler Recover() {
  return [](platform::http::Context& ctx) -> platform::Status {
    try {
      return ctx.next();
    } catch (const std::exception& e) {
      return platform::Error::make(e.what());
    } catch (...) {
      return platform::Error::make("unknown panic");
    }
  };
}

}  // namespace middleware
