/*
 * Looks up a text by language and key and fills in its parameters; T_ takes language and store
 * from the request context and hands over to TForLang.
 */
#include "app/utils/i18n/format.hpp"
#include "app/utils/i18n/translations_store.hpp"

namespace i18n {

std::string T_(const platform::http::Context& ctx, std::string_view key,
               const std::vector<std::string>& params) {
  const RequestLanguage* language = ctx.get(kRequestLanguage);
  if (language == nullptr || language->Texts == nullptr) return std::string(key);
  return TForLang(*language->Texts, language->ID, key, params);
}

std::string TForLang(const TranslationsStore& texts, std::uint64_t langID, std::string_view key,
                     const std::vector<std::string>& params) {
  std::string_view component = kDefaultComponent;
  std::string_view lookup = key;
  // Only the first dot splits: "email.email_footer" becomes component "email" and lookup
  // "email_footer", while "a.b.c" becomes "a" and "b.c".
  if (const auto dot = key.find('.'); dot != std::string_view::npos) {
    component = key.substr(0, dot);
    lookup = key.substr(dot + 1);
  }
  auto [text, error] = texts.Get(langID, kBackendScope, component, lookup);
  // The full key comes back, component included, and the parameters are dropped.
  if (error) return std::string(key);
  return formatText(text, params);
}

}  // namespace i18n
