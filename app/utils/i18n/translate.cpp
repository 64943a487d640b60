#include "app/utils/i18n/format.hpp"
#include "app/utils/i18n/translations_store.hpp"

namespace i18n {

TranslationsStore& TransStore() {
  static TranslationsStore store;
  return store;
}

std::string T_(const platform::http::Context& ctx, std::string_view key,
               const std::vector<std::string>& params) {
  // Only an unsigned id counts: the language middleware stores exactly that type.
  const auto* langID = ctx.local<std::uint64_t>("langID");
  if (langID == nullptr) return std::string(key);
  return T___(*langID, key, params);
}

std::string T___(std::uint64_t langID, std::string_view key,
                 const std::vector<std::string>& params) {
  std::string_view component = kDefaultComponent;
  std::string_view lookup = key;
  if (const auto dot = key.find('.'); dot != std::string_view::npos) {
    component = key.substr(0, dot);
    lookup = key.substr(dot + 1);
  }
  auto [text, error] = TransStore().Get(langID, kBackendScope, component, lookup);
  if (error) return std::string(key);
  return formatText(text, params);
}

}  // namespace i18n
