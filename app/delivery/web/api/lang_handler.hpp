#pragma once

#include <cstdint>
#include <string_view>

#include "app/service/langsService/lang_service.hpp"
#include "platform/http/router.hpp"

namespace handlers {

/// Message keys of the language endpoints, looked up in component `be`.
namespace LangMessage {
inline constexpr std::string_view TranslationsLoaded = "translations_loaded";
inline constexpr std::string_view TranslationsNotLoaded = "translations_not_loaded";
inline constexpr std::string_view LangsLoaded = "langs_loaded";
inline constexpr std::string_view LangsNotLoaded = "langs_not_loaded";
}  // namespace LangMessage

/// The path of the translations reload below /api/v1; public, and limited per client address.
inline constexpr std::string_view kReloadPath = "/translations/reload";

/// The language and translation endpoints below /api/v1.
class LangHandler final {
 public:
  explicit LangHandler(const langsService::LangService& service) : service_(&service) {}

  /// Registers GET /langs, /translations and /translations/reload on the /api/v1 group.
  void Routes(const platform::http::Group& api) const;

  platform::Status GetLanguages(platform::http::Context& ctx) const;
  platform::Status GetTranslations(platform::http::Context& ctx) const;
  platform::Status ReloadTranslations(platform::http::Context& ctx) const;

 private:
  const langsService::LangService* service_;
};

/// The `lang_id` query value as the translations endpoint reads it: a signed decimal with an
/// optional sign, clamped to the signed 64-bit range, anything else 0, taken as unsigned.
std::uint64_t parseLangIdQuery(std::string_view text);

}  // namespace handlers
