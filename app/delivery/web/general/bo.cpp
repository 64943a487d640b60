#include "app/delivery/middleware/security_headers.hpp"
#include "app/delivery/web/general/general.hpp"
#include "platform/http/static_files.hpp"

namespace general {
namespace {

/// Public and built front-end files may be cached by browsers for 30 days; the built file names
/// carry content hashes, and the entry page (which names them) is sent without this header.
constexpr const char* kAssetCacheControl = "public, max-age=2592000";

}  // namespace

void InitBo(platform::http::App& app) {
  auto& router = app.router();
  router.add(platform::http::Method::Get, "/*", [](platform::http::Context& ctx) {
    // Every answer of the front end's routes, files and the entry page alike, is one of its pages
    // or something a page of it loads.
    middleware::setPageHeaders(ctx, middleware::kFrontEndPolicy);
    return ctx.next();
  });
  router.add(platform::http::Method::Get, "/*",
             platform::http::staticFiles({"assets/public", "", kAssetCacheControl}));
  router.add(platform::http::Method::Get, "/*",
             platform::http::staticFiles({"assets/public/dist", "", kAssetCacheControl}));
  router.add(platform::http::Method::Get, "/*",
             [](platform::http::Context& ctx) -> platform::Status {
               return platform::http::sendFile(ctx, "", "./assets/public/dist/index.html");
             });
}

}  // namespace general
