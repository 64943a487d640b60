#pragma once

#include "app/config/config.hpp"
#include "platform/http/app.hpp"

/// Routes outside the API: health probe, site icon, documentation and the back-office front end.
namespace general {

/// GET /health: {"status":"ok","app":App.Name,"version":App.Version}.
void InitHealth(platform::http::App& app, const config::Config& cfg);

/// GET /favicon.ico: the icon file below assets/public.
void Favicon(platform::http::App& app, const config::Config& cfg);

/// GET /openapi.json, /swagger, /swagger/index.html and /swagger/assets.
void InitSwagger(platform::http::App& app);

/// GET /*: files of assets/public, then of assets/public/dist, then the front end's entry page.
void InitBo(platform::http::App& app);

}  // namespace general
