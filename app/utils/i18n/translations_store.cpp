/*
 * Keeps the translation texts in memory and answers lookups and filtered queries from them. A load
 * collects the records in nested mutable maps, freezes these into an immutable tree, and swaps the
 * new root in under the exclusive lock. Single lookups walk the tree under the shared lock, while
 * filtered queries copy the root pointers and work without it. Filtered answers reuse the loaded
 * levels and build new ones only around them, so JSON already cached in those levels is not built
 * again.
 */
#include "app/utils/i18n/translations_store.hpp"

#include <mutex>
#include <unordered_map>

namespace i18n {
namespace {

// The tree while a load fills it; frozen into immutable levels once complete.
using TextsDraft = Texts::Map;
using ComponentsDraft = std::unordered_map<std::string, TextsDraft, TextHash, std::equal_to<>>;
using ScopesDraft = std::unordered_map<std::string, ComponentsDraft, TextHash, std::equal_to<>>;
using LanguagesDraft = std::unordered_map<std::uint64_t, ScopesDraft>;

// Builds from the inside out, since a level cannot be changed once made: the texts of a component
// are frozen first, the root last. The text maps are moved out of the draft, which must not be
// used afterwards.
std::shared_ptr<const Languages> freeze(LanguagesDraft&& draft) {
  Languages::Map languages;
  languages.reserve(draft.size());
  for (auto& [langID, scopesDraft] : draft) {
    Scopes::Map scopes;
    scopes.reserve(scopesDraft.size());
    for (auto& [scope, componentsDraft] : scopesDraft) {
      Components::Map components;
      components.reserve(componentsDraft.size());
      for (auto& [component, texts] : componentsDraft) {
        components.emplace(component, std::make_shared<const Texts>(std::move(texts)));
      }
      scopes.emplace(scope, std::make_shared<const Components>(std::move(components)));
    }
    languages.emplace(langID, std::make_shared<const Scopes>(std::move(scopes)));
  }
  return std::make_shared<const Languages>(std::move(languages));
}

// Wraps one language in a root of its own without copying its scopes. For id 3 the JSON is
// {"3":...}, with the cached text of the scopes inside.
std::shared_ptr<const Languages> single(std::uint64_t langID,
                                        std::shared_ptr<const Scopes> scopes) {
  Languages::Map languages;
  languages.emplace(langID, std::move(scopes));
  return std::make_shared<const Languages>(std::move(languages));
}

}  // namespace

TranslationsStore::TranslationsStore()
    : cache_(std::make_shared<const Languages>(Languages::Map{})),
      singles_(std::make_shared<const SingleLanguages>()) {}

platform::Status TranslationsStore::LoadTranslations(
    const std::vector<model::Translation>& records) {
  LanguagesDraft draft;
  for (const auto& r : records) {
    // The language relation is empty for a deleted language, whose texts still load by id.
    const std::string& scope = r.Scope ? r.Scope->Name : std::string();
    const std::string& component = r.Component ? r.Component->Name : std::string();
    // The indexing creates missing levels on the way, so a level exists only if some record lies
    // below it. Two records with the same four coordinates and the texts "a" and then null leave
    // one entry with an empty text.
    draft[r.LangID][scope][component].insert_or_assign(r.Key, r.Data.value_or(std::string()));
  }
  std::shared_ptr<const Languages> fresh = freeze(std::move(draft));
  // The whole-language answers, made once per load so that each caches its JSON text for every
  // request that asks for one language unfiltered.
  auto singles = std::make_shared<SingleLanguages>();
  for (const auto& [id, scopes] : fresh->entries())
    singles->emplace(id, single(id, scopes));
  std::shared_ptr<const SingleLanguages> freshSingles = std::move(singles);
  {
    // Both pointers change under one exclusive lock, so no reader can pair the tree of one load
    // with the single-language roots of another. The slow building is already done by now, which
    // keeps readers waiting only for two swaps.
    std::unique_lock lock(mutex_);
    cache_.swap(fresh);
    singles_.swap(freshSingles);
  }
  // `fresh` now holds the previous tree; results still sharing it keep it alive, and when none
  // does it is freed here, outside the lock.
  return platform::okStatus();
}

LookupResult TranslationsStore::Get(std::uint64_t langID, std::string_view scope,
                                    std::string_view component, std::string_view key) const {
  const auto fail = [](std::string message, const platform::Error& error) {
    return LookupResult{std::move(message), error};
  };
  if (langID == 0) return fail("lang_id_empty", ErrLangIsoEmpty);

  // Held until the return, because the raw pointers below lead into the tree that `cache_` owns,
  // and a load could otherwise free it during the walk. The result copies the text, so it does not
  // depend on the tree.
  std::shared_lock lock(mutex_);
  const auto* scopes = cache_->find(langID);
  if (scopes == nullptr) {
    return fail("lang_id_not_in_cache: " + std::to_string(langID), ErrLangIsoNotFoundInCache);
  }
  // Checked after the language on purpose: an unloaded id 5 with an empty scope reports
  // lang_id_not_in_cache, not scope_empty.
  if (scope.empty()) return fail("scope_empty", ErrScopeEmpty);
  const auto* components = (*scopes)->find(scope);
  if (components == nullptr) {
    return fail("scope_not_in_cache: " + std::string(scope), ErrScopeNotFoundInCache);
  }
  if (component.empty()) return fail("component_empty", ErrComponentEmpty);
  const auto* texts = (*components)->find(component);
  if (texts == nullptr) {
    return fail("component_not_in_cache: " + std::string(component), ErrComponentNotFoundInCache);
  }
  if (key.empty()) return fail("key_empty", ErrKeyEmpty);
  const auto* text = (*texts)->find(key);
  if (text == nullptr)
    return fail("key_invalid_in_cache: " + std::string(key), ErrKeyNotFoundInCache);
  return {*text, std::nullopt};
}

TranslationsResult TranslationsStore::GetTranslations(
    std::uint64_t langID, std::string_view scope,
    const std::vector<std::string>& components) const {
  // Filtering works on a snapshot: loaded levels never change, so the lock is not needed past
  // the copy of the root.
  std::shared_ptr<const Languages> root;
  std::shared_ptr<const SingleLanguages> singles;
  {
    std::shared_lock lock(mutex_);
    root = cache_;
    singles = singles_;
  }
  if (langID == 0) return {TranslationResponse(root), std::nullopt};

  const auto* scopes = root->find(langID);
  if (scopes == nullptr) return {TranslationResponse(), ErrInvalidTranslationArguments};
  if (scope.empty()) {
    if (const auto it = singles->find(langID); it != singles->end())
      return {TranslationResponse(it->second), std::nullopt};
    return {TranslationResponse(single(langID, *scopes)), std::nullopt};
  }

  const auto* scopeComponents = (*scopes)->find(scope);
  if (scopeComponents == nullptr) return {TranslationResponse(), ErrInvalidTranslationArguments};

  std::shared_ptr<const Components> chosen;
  std::optional<platform::Error> error;
  if (components.empty()) {
    // Shares the loaded level as it is, so its cached JSON serves every request for the whole
    // scope.
    chosen = *scopeComponents;
  } else {
    Components::Map picked;
    for (const auto& name : components) {
      const auto* texts = (*scopeComponents)->find(name);
      if (texts == nullptr) {
        // The loop goes on after a miss. With only "be" loaded, the list "be", "x" gives the texts
        // of "be" and the error; the list "x" alone gives the scope with an empty object and the
        // error.
        error = ErrInvalidTranslationArguments;
      } else {
        // A name listed twice is kept once, since emplace ignores a key already present.
        picked.emplace(name, *texts);
      }
    }
    chosen = std::make_shared<const Components>(std::move(picked));
  }

  Scopes::Map oneScope;
  oneScope.emplace(std::string(scope), std::move(chosen));
  return {TranslationResponse(single(langID, std::make_shared<const Scopes>(std::move(oneScope)))),
          error};
}

}  // namespace i18n
