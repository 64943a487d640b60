#include "app/delivery/middleware/security_headers.hpp"
#include "app/delivery/web/general/general.hpp"
#include "platform/http/static_files.hpp"

namespace general {
namespace {

/// Public and built front-end files may be cached by browsers for 30 days; the built file names
/// carry content hashes, and the entry page (which names them) is sent without this header.
constexpr const char* kAssetCacheControl = "public, max-age=2592000";

}  // namespace

void FrontEndHandler::Routes(const platform::http::Group& root) const {
  root.get("/*", [](platform::http::Context& ctx) {
    // Every answer of the front end's routes, files and the entry page alike, is one of its pages
    // or something a page of it loads.
    middleware::setPageHeaders(ctx, middleware::kFrontEndPolicy);
    return ctx.next();
  });
  root.get("/*", platform::http::staticFiles({"assets/public", "", kAssetCacheControl}));
  root.get("/*", platform::http::staticFiles({"assets/public/dist", "", kAssetCacheControl}));
  root.get("/*", [](platform::http::Context& ctx) -> platform::Status {
    return platform::http::sendFile(ctx, "", "./assets/public/dist/index.html");
  });
}

}  // namespace general
