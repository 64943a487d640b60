#include "app/api/openapi.hpp"
#include "app/delivery/web/general/general.hpp"
#include "app/delivery/web/general/swagger_html.hpp"
#include "platform/http/static_files.hpp"

namespace general {

void InitSwagger(platform::http::App& app) {
  using platform::http::Context;
  using platform::http::Method;
  auto& router = app.router();
  // Both texts are held for the life of the process; responses share them instead of copying.
  auto document = std::make_shared<const std::string>(api::ApenapiJson);
  auto page = std::make_shared<const std::string>(swaggerHTML);
  router.add(Method::Get, "/openapi.json", [document](Context& ctx) -> platform::Status {
    ctx.sendShared(200, "application/json", document);
    return platform::okStatus();
  });
  router.add(Method::Get, "/swagger", [](Context& ctx) -> platform::Status {
    ctx.redirect("/swagger/index.html", 302);
    return platform::okStatus();
  });
  router.add(Method::Get, "/swagger/index.html", [page](Context& ctx) -> platform::Status {
    ctx.sendShared(200, "text/html", page);
    return platform::okStatus();
  });
  router.add(Method::Get, "/swagger/assets",
             platform::http::staticFiles({"app/api/swagger/assets", "/swagger/assets", ""}));
}

}  // namespace general
