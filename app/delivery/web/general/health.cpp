#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "app/delivery/web/general/general.hpp"

namespace general {

void InitHealth(platform::http::App& app, const config::Config& cfg) {
  // The answer depends only on the configuration, which never changes while the process runs.
  const std::string body = boost::json::serialize(
      boost::json::object{{"status", "ok"}, {"app", cfg.App.Name}, {"version", cfg.App.Version}});
  app.router().add(platform::http::Method::Get, "/health",
                   [body](platform::http::Context& ctx) -> platform::Status {
                     ctx.sendJson(200, body);
                     return platform::okStatus();
                   });
}

}  // namespace general
