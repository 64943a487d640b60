/*
 * Registers one GET route whose handler sends a fixed icon file and returns sendFile's own status
 * as its result.
 */
#include "app/delivery/web/general/general.hpp"
#include "platform/http/static_files.hpp"

namespace general {

void FaviconHandler::Routes(const platform::http::Group& root) const {
  root.get("/favicon.ico", [](platform::http::Context& ctx) -> platform::Status {
    return platform::http::sendFile(ctx, "assets/public", "img/favicon.ico");
  });
}

}  // namespace general
