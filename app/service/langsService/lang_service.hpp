#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/langs/langs_repo.hpp"
#include "app/utils/response/response.hpp"
#include "app/view/language.hpp"
#include "platform/async/shared_run.hpp"
#include "platform/core/error.hpp"
#include "platform/http/context.hpp"

namespace langsService {

/// Message keys of the language service, looked up in component `be`.
namespace LangServiceMessage {
inline constexpr std::string_view TranslationsLoaded = "translations_loaded";
inline constexpr std::string_view TranslationsNotLoaded = "translations_not_loaded";
inline constexpr std::string_view LangsLoaded = "langs_loaded";
inline constexpr std::string_view LangsNotLoaded = "langs_not_loaded";
}  // namespace LangServiceMessage

/// How long a reload waits for the load under way before it gives up: the load's four
/// statements each have their own 30 s limits.
inline constexpr std::chrono::minutes kReloadWaitLimit{3};

/// Languages and translations for the endpoints, the language middleware, the mail templates
/// and the start-up load. Stateless apart from its repository and the reload under way.
class LangService final {
 public:
  /// The active languages in the envelope; sets 200, or 400 when the database fails.
  response::Response GetActive(platform::http::Context& ctx) const;
  /// Reads every translation and replaces the store's texts; the store is untouched on error.
  platform::Status LoadTranslations() const;
  /// `LoadTranslations` for the reload endpoint, shared: a reload asked for while one runs waits
  /// for it and gets its result.
  platform::Status ReloadTranslations() const;
  /// The filtered translations in the envelope; sets 200, or 400 when the filter fails.
  response::Response GetTranslations(platform::http::Context& ctx, std::uint64_t langID,
                                     const std::string& scope,
                                     const std::vector<std::string>& components) const;
  /// Reloads (`ReloadTranslations`) and reports it in the envelope; sets 200, or 500 when the
  /// database fails.
  response::Response ReloadTranslationsResponse(platform::http::Context& ctx) const;

  platform::Result<view::Language> GetDefaultLanguage() const { return repo_.GetDefault(); }
  platform::Result<view::Language> GetLanguageByISOCode(const std::string& isoCode) const {
    return repo_.GetByISOCode(isoCode);
  }
  platform::Result<view::Language> GetLanguageById(std::uint64_t id) const {
    return repo_.GetById(id);
  }

 private:
  langs::LangsRepo repo_;
  // The reload under way; shared by the endpoint's concurrent requests.
  mutable platform::async::SharedRun reloads_{kReloadWaitLimit};
};

/// The process-wide language service, created once during process initialisation.
LangService& LangSrv();

}  // namespace langsService
