#include "app/delivery/web/general/general.hpp"
#include "platform/http/static_files.hpp"

namespace general {

void Favicon(platform::http::App& app, const config::Config& /*cfg*/) {
  app.router().add(platform::http::Method::Get, "/favicon.ico",
                   [](platform::http::Context& ctx) -> platform::Status {
                     return platform::http::sendFile(ctx, "assets/public", "img/favicon.ico");
                   });
}

}  // namespace general
