/*
 * Answers the health probe with a JSON text serialized once, when the handler is constructed. A
 * request does no JSON work and checks nothing else.
 */
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <memory>
#include <string>

#include "app/delivery/web/general/general.hpp"
#include "platform/http/context.hpp"

namespace general {

HealthHandler::HealthHandler(const config::Config& cfg)
    : body_(std::make_shared<const std::string>(boost::json::serialize(boost::json::object{
          {"status", "ok"}, {"app", cfg.App.Name}, {"version", cfg.App.Version}}))) {}

void HealthHandler::Routes(const platform::http::Group& root) const {
  // The closure holds its own shared_ptr to the text, so the route does not depend on this handler
  // object staying alive.
  root.get("/health", [body = body_](platform::http::Context& ctx) -> platform::Status {
    ctx.sendShared(200, "application/json; charset=utf-8", body);
    return platform::okStatus();
  });
}

}  // namespace general
