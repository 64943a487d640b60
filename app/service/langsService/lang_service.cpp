#include "app/service/langsService/lang_service.hpp"

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "app/utils/i18n/translations_store.hpp"
#include "app/view/language.hpp"

namespace langsService {

response::Response LangService::GetActive(platform::http::Context& ctx) const {
  auto languages = repo_.GetActive();
  if (!languages)
    return response::Make(ctx, 400, std::nullopt, std::nullopt,
                          i18n::T_(ctx, response::MessageNOK));
  boost::json::array items;
  items.reserve(languages->size());
  for (const auto& l : *languages)
    items.emplace_back(view::toJsonObject(l));
  const auto count = static_cast<std::int64_t>(languages->size());
  return response::Make(ctx, 200, boost::json::serialize(items), count,
                        i18n::T_(ctx, response::MessageOK));
}

platform::Status LangService::LoadTranslations() const {
  auto rows = repo_.GetAllTranslations();
  if (!rows) return rows.error();
  return i18n::TransStore().LoadTranslations(*rows);
}

platform::Status LangService::ReloadTranslations() const {
  return reloads_.run([this] { return LoadTranslations(); });
}

response::Response LangService::GetTranslations(platform::http::Context& ctx, std::uint64_t langID,
                                                const std::string& scope,
                                                const std::vector<std::string>& components) const {
  auto result = i18n::TransStore().GetTranslations(langID, scope, components);
  if (result.error) {
    return response::Make(ctx, 400, std::nullopt, std::nullopt,
                          i18n::T_(ctx, LangServiceMessage::TranslationsNotLoaded));
  }
  auto items = i18n::sharedJson(result.translations);
  return response::Make(ctx, 200, std::move(items.text), items.fd, std::nullopt,
                        i18n::T_(ctx, LangServiceMessage::TranslationsLoaded));
}

response::Response LangService::ReloadTranslationsResponse(platform::http::Context& ctx) const {
  if (const auto st = ReloadTranslations(); !st) {
    return response::Make(ctx, 500, std::nullopt, std::nullopt,
                          i18n::T_(ctx, LangServiceMessage::LangsNotLoaded));
  }
  return response::Make(ctx, 200, std::string(R"({"status":"success"})"), std::nullopt,
                        i18n::T_(ctx, LangServiceMessage::LangsLoaded));
}

LangService& LangSrv() {
  static LangService service;
  return service;
}

}  // namespace langsService
