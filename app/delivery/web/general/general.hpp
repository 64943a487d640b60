#pragma once

#include <memory>
#include <string>

#include "app/config/config.hpp"
#include "platform/http/router.hpp"

/// Routes outside the API: health probe, site icon, documentation and the back-office front end.
/// Each class registers its routes on the root group.
namespace general {

/// GET /health: {"status":"ok","app":App.Name,"version":App.Version}.
class HealthHandler final {
 public:
  explicit HealthHandler(const config::Config& cfg);
  void Routes(const platform::http::Group& root) const;

 private:
  // The answer depends only on the configuration, which never changes while the process runs,
  // so every request sends the same shared text.
  std::shared_ptr<const std::string> body_;
};

/// GET /favicon.ico: the icon file below assets/public.
class FaviconHandler final {
 public:
  void Routes(const platform::http::Group& root) const;
};

/// GET /openapi.json, /swagger, /swagger/index.html and /swagger/assets.
class DocsHandler final {
 public:
  DocsHandler();
  void Routes(const platform::http::Group& root) const;

 private:
  // Both texts are held for the life of the server; responses share them instead of copying.
  std::shared_ptr<const std::string> document_;
  std::shared_ptr<const std::string> page_;
  std::shared_ptr<const std::string> policy_;
};

/// GET /*: files of assets/public, then of assets/public/dist, then the front end's entry page.
class FrontEndHandler final {
 public:
  void Routes(const platform::http::Group& root) const;
};

}  // namespace general
