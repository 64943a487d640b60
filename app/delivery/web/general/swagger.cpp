#include <mutex>

#include <boost/json/value.hpp>

#include "app/api/openapi.hpp"
#include "app/delivery/middleware/cross_site.hpp"
#include "app/delivery/middleware/security_headers.hpp"
#include "app/delivery/web/general/general.hpp"
#include "app/delivery/web/general/swagger_html.hpp"
#include "platform/http/static_files.hpp"
#include "platform/json/parse.hpp"

namespace general {
namespace {

// The folders of the https addresses that `page` loads files from (src and href values, cut
// after their last '/'), each once, in order: where Swagger UI's script and style sheet are.
std::string assetFolders(std::string_view page) {
  std::string folders;
  for (const std::string_view attribute : {"src=\"", "href=\""}) {
    for (size_t at = page.find(attribute); at != std::string_view::npos;
         at = page.find(attribute, at + 1)) {
      const size_t start = at + attribute.size();
      const size_t end = page.find('"', start);
      const std::string_view address = page.substr(start, end - start);
      if (end == std::string_view::npos || !address.starts_with("https://")) continue;
      const std::string folder(address.substr(0, address.rfind('/') + 1));
      if (folders.find(folder) == std::string::npos) folders.append(" ").append(folder);
    }
  }
  return folders;
}

// The origins of the servers the document names, which "Try it out" sends requests to.
std::string documentServers(std::string_view document) {
  std::string origins;
  const auto parsed = platform::json::parse(document);
  const auto* servers =
      !parsed || !parsed->is_object() ? nullptr : parsed->get_object().if_contains("servers");
  if (servers == nullptr || !servers->is_array()) return origins;
  for (const auto& server : servers->get_array()) {
    const auto* url = server.is_object() ? server.get_object().if_contains("url") : nullptr;
    if (url == nullptr || !url->is_string()) continue;
    if (const auto origin = middleware::originOf(url->get_string())) {
      origins.append(" ").append(*origin);
    }
  }
  return origins;
}

// The page loads Swagger UI's script and style sheet, starts it with its one inline script, and
// reads the document and tries requests on this server and the ones the document names. Swagger
// UI sets styles of its own at run time and shows data: icons; its validator badge is an image of
// another host.
std::string documentationPolicy(std::string_view page, std::string_view document) {
  std::string scripts;
  for (const std::string& hash : middleware::inlineScriptHashes(page)) {
    scripts.append(" ").append(hash);
  }
  const std::string assets = assetFolders(page);
  return "default-src 'none'; script-src" + assets + scripts + "; style-src" + assets +
         " 'unsafe-inline'; img-src 'self' data: https:; font-src" + assets +
         " data:; connect-src 'self'" + documentServers(document) +
         "; form-action 'self'; base-uri 'none'; frame-ancestors 'none'";
}

}  // namespace

const DocsHandler::Texts& DocsHandler::texts() const {
  std::call_once(made_, [this] {
    texts_.document = std::make_shared<const std::string>(api::kOpenApiDocument);
    texts_.page = std::make_shared<const std::string>(swaggerHTML);
    texts_.policy =
        std::make_shared<const std::string>(documentationPolicy(*texts_.page, *texts_.document));
  });
  return texts_;
}

void DocsHandler::Routes(const platform::http::Group& root) const {
  using platform::http::Context;
  root.get("/openapi.json", [this](Context& ctx) -> platform::Status {
    ctx.sendShared(200, "application/json", texts().document);
    return platform::okStatus();
  });
  root.get("/swagger", [](Context& ctx) -> platform::Status {
    ctx.redirect("/swagger/index.html", 302);
    return platform::okStatus();
  });
  root.get("/swagger/index.html", [this](Context& ctx) -> platform::Status {
    const Texts& texts = this->texts();
    middleware::setPageHeaders(ctx, *texts.policy);
    ctx.sendShared(200, "text/html", texts.page);
    return platform::okStatus();
  });
  root.get("/swagger/assets",
           platform::http::staticFiles({"app/api/swagger/assets", "/swagger/assets", ""}));
}

}  // namespace general
