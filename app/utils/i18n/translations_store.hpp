#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/model/language.hpp"
#include "app/utils/i18n/translation_tree.hpp"
#include "platform/core/error.hpp"
#include "platform/http/context.hpp"

/// The in-memory translation texts and the helpers that turn message keys into texts.
namespace i18n {

/// Why `Get` found no text; compare with these values.
inline const platform::Error ErrLangIsoEmpty = platform::Error::make("lang_id_empty");
inline const platform::Error ErrLangIsoNotFoundInCache =
    platform::Error::make("lang_id_not_in_cache");
inline const platform::Error ErrScopeEmpty = platform::Error::make("scope_empty");
inline const platform::Error ErrScopeNotFoundInCache = platform::Error::make("scope_not_in_cache");
inline const platform::Error ErrComponentEmpty = platform::Error::make("component_empty");
inline const platform::Error ErrComponentNotFoundInCache =
    platform::Error::make("component_not_in_cache");
inline const platform::Error ErrKeyEmpty = platform::Error::make("key_empty");
inline const platform::Error ErrKeyNotFoundInCache = platform::Error::make("key_invalid_in_cache");

/// What `GetTranslations` reports for a filter that names something not loaded.
inline const platform::Error ErrInvalidTranslationArguments =
    platform::Error::make("invalid translation arguments");

/// The scope of the server's own message texts.
inline constexpr std::string_view kBackendScope = "Backend";
/// The component of message keys written without a component.
inline constexpr std::string_view kDefaultComponent = "be";

/// The answer of `TranslationsStore::Get`: the text, or a message and the reason.
struct LookupResult {
  std::string text;
  std::optional<platform::Error> error;
};

/// The answer of `TranslationsStore::GetTranslations`: the filtered texts and, when the filter
/// named something not loaded, `ErrInvalidTranslationArguments`.
struct TranslationsResult {
  TranslationResponse translations;
  std::optional<platform::Error> error;
};

/// All translation texts of all languages, rebuilt as a whole by each load. Loaded trees are
/// never modified, so lookups and results handed out stay valid across reloads.
class TranslationsStore final {
 public:
  /// An empty store: every lookup fails until the first load.
  TranslationsStore();
  TranslationsStore(const TranslationsStore&) = delete;
  TranslationsStore& operator=(const TranslationsStore&) = delete;

  /// Replaces every text by those of `records`, keyed by each record's language id and the
  /// names of its scope and component relations; a null text counts as empty and a later
  /// record replaces an earlier one at the same place. Never fails.
  platform::Status LoadTranslations(const std::vector<model::Translation>& records);

  /// The text at the four coordinates, or a message naming the first thing missing together
  /// with one of the `Err...` values above. A name's emptiness is checked only once the level
  /// above it has been found.
  [[nodiscard]] LookupResult Get(std::uint64_t langID, std::string_view scope,
                                 std::string_view component, std::string_view key) const;

  /// The loaded texts filtered by language (0: all of them), then scope (empty: all of the
  /// language), then components (empty: all of the scope). A language or scope that is not
  /// loaded gives no result and `ErrInvalidTranslationArguments`; listed components that are
  /// not loaded give the others together with that error.
  [[nodiscard]] TranslationsResult GetTranslations(
      std::uint64_t langID, std::string_view scope,
      const std::vector<std::string>& components) const;

 private:
  // Guards `cache_`, the pointer itself: the tree it points to is immutable, so readers hold
  // the lock only to copy the pointer or to walk one lookup, and a load only to swap it.
  mutable std::shared_mutex mutex_;
  std::shared_ptr<const Languages> cache_;
  /// Per language id, `cache_` cut to that language; swapped together with `cache_`.
  using SingleLanguages = std::unordered_map<std::uint64_t, std::shared_ptr<const Languages>>;
  std::shared_ptr<const SingleLanguages> singles_;
};

/// The language a request is answered in: its id and the store that holds its texts.
struct RequestLanguage {
  std::uint64_t ID = 0;
  const TranslationsStore* Texts = nullptr;
};

/// The request's language, set by the language middleware.
inline constexpr platform::http::Local<RequestLanguage> kRequestLanguage{"language"};

/// The text of message key `key` in the request's language (`kRequestLanguage`), formatted with
/// `params`; the key itself when the request has no language or the store has no such text.
/// "component.key" names a text of scope "Backend"; a key without a full stop belongs to
/// component "be".
std::string T_(const platform::http::Context& ctx, std::string_view key,
               const std::vector<std::string>& params = {});

/// `T_` in the language with id `langID`, from `texts`.
std::string TForLang(const TranslationsStore& texts, std::uint64_t langID, std::string_view key,
                     const std::vector<std::string>& params = {});

}  // namespace i18n
