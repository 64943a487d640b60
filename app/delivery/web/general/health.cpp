#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <memory>
#include <string>

#include "app/delivery/web/general/general.hpp"

namespace general {

void InitHealth(platform::http::App& app, const config::Config& cfg) {
  // The answer depends only on the configuration, which never changes while the process runs,
  // so every request sends the same shared text.
  auto body = std::make_shared<const std::string>(boost::json::serialize(
      boost::json::object{{"status", "ok"}, {"app", cfg.App.Name}, {"version", cfg.App.Version}}));
  app.router().add(platform::http::Method::Get, "/health",
                   [body = std::move(body)](platform::http::Context& ctx) -> platform::Status {
                     ctx.sendShared(200, "application/json; charset=utf-8", body);
                     return platform::okStatus();
                   });
}

}  // namespace general
