#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "platform/http/memory_file.hpp"

namespace i18n {

/// Hashes text keys so that lookups by `std::string_view` need no temporary string.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept {
    return std::hash<std::string_view>{}(s);
  }
};

/// One level of the translation tree: a hash map that is never modified after construction,
/// so it can be shared between the store and any number of results and readers without locks.
/// It serialises itself to a JSON object once, on first use, with its keys in byte-wise order,
/// and keeps that text for every later response.
template <class Key, class Value>
class Level final {
 public:
  using Map = std::unordered_map<
      Key, Value, std::conditional_t<std::is_same_v<Key, std::string>, TextHash, std::hash<Key>>,
      std::equal_to<>>;

  explicit Level(Map entries) : entries_(std::move(entries)) {}
  Level(const Level&) = delete;
  Level& operator=(const Level&) = delete;

  /// The value under `key`, or null.
  template <class K>
  [[nodiscard]] const Value* find(const K& key) const {
    const auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
  }
  [[nodiscard]] const Map& entries() const { return entries_; }
  [[nodiscard]] bool empty() const { return entries_.empty(); }
  [[nodiscard]] std::size_t size() const { return entries_.size(); }

  /// This level as a JSON object; computed on the first call (by whichever thread gets there
  /// first) and shared by all later ones.
  [[nodiscard]] const std::string& json() const;
  /// A descriptor of an in-memory file holding `json()` (for sending it with sendfile), made on
  /// the first call and open while this level lives; -1 when the system refused one.
  [[nodiscard]] int jsonFile() const;

 private:
  Map entries_;
  mutable std::once_flag jsonOnce_;
  mutable std::string json_;
  mutable std::once_flag fileOnce_;
  mutable platform::http::MemoryFile file_;
};

/// Key to text, the texts of one component.
using Texts = Level<std::string, std::string>;
/// Component name to its texts, the components of one scope.
using Components = Level<std::string, std::shared_ptr<const Texts>>;
/// Scope name to its components, everything of one language.
using Scopes = Level<std::string, std::shared_ptr<const Components>>;
/// Language id to its scopes; written with the ids as decimal texts.
using Languages = Level<std::uint64_t, std::shared_ptr<const Scopes>>;

extern template class Level<std::string, std::string>;
extern template class Level<std::string, std::shared_ptr<const Texts>>;
extern template class Level<std::string, std::shared_ptr<const Components>>;
extern template class Level<std::uint64_t, std::shared_ptr<const Scopes>>;

/// Language id to scope to component to key to text: the store's cache and the answer of the
/// translations endpoint. It shares the store's immutable levels, so copying one is cheap and it
/// stays valid and unchanged after the store reloads.
class TranslationResponse final {
 public:
  /// No languages.
  TranslationResponse();
  explicit TranslationResponse(std::shared_ptr<const Languages> languages);

  [[nodiscard]] const Languages& languages() const { return *languages_; }
  [[nodiscard]] const std::shared_ptr<const Languages>& shared() const { return languages_; }
  [[nodiscard]] bool empty() const { return languages_->empty(); }

  /// The text at the four coordinates, or null.
  [[nodiscard]] const std::string* text(std::uint64_t langID, std::string_view scope,
                                        std::string_view component, std::string_view key) const;

 private:
  std::shared_ptr<const Languages> languages_;
};

/// The nested JSON object of `r`, built mostly from the levels' cached texts.
std::string toJson(const TranslationResponse& r);
/// The same text without a copy, shared with the tree (and with every other response of the same
/// tree and filter) for as long as `text` is held; `fd` is a file holding it (or -1), open as
/// long as `text` is held.
struct SharedJson {
  std::shared_ptr<const std::string> text;
  int fd = -1;
};
/// Bodies from this size on also get a file, so that they can be sent without copying.
inline constexpr std::size_t kSharedJsonFileMin = std::size_t{64} * 1024;
SharedJson sharedJson(const TranslationResponse& r);

}  // namespace i18n
