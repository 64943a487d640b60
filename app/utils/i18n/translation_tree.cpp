/*
 * Serialises the immutable translation tree to JSON and looks up single texts in it. Each level
 * builds its object from the cached texts of its children, so trees that share a subtree also
 * share the work done for it. A response holds the root by shared pointer, and the root keeps the
 * levels below it alive.
 */
#include "app/utils/i18n/translation_tree.hpp"

#include <algorithm>
#include <vector>

#include "app/utils/i18n/json_text.hpp"

namespace i18n {
namespace {

std::string keyText(const std::string& key) {
  return key;
}

// Ids are sorted as decimal text, not as numbers: 10 comes before 2.
std::string keyText(std::uint64_t key) {
  return std::to_string(key);
}

void appendValue(std::string& out, const std::string& text) {
  appendJsonString(out, text);
}

template <class Child>
void appendValue(std::string& out, const std::shared_ptr<const Child>& child) {
  // Runs inside the parent's call_once, but the child has its own flag, so the nesting does not
  // deadlock.
  out += child->json();
}

}  // namespace

template <class Key, class Value>
const std::string& Level<Key, Value>::json() const {
  std::call_once(jsonOnce_, [this] {
    // Sorted output keeps the text stable across reloads and equal to what a map-ordered
    // encoder would write; std::string compares its bytes as unsigned values.
    std::vector<std::pair<std::string, const Value*>> sorted;
    sorted.reserve(entries_.size());
    for (const auto& [key, value] : entries_)
      sorted.emplace_back(keyText(key), &value);
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });

    std::string out;
    out += '{';
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      if (i != 0) out += ',';
      appendJsonString(out, sorted[i].first);
      out += ':';
      appendValue(out, *sorted[i].second);
    }
    out += '}';
    json_ = std::move(out);
  });
  return json_;
}

template <class Key, class Value>
int Level<Key, Value>::jsonFile() const {
  std::call_once(fileOnce_, [this] { file_ = platform::http::MemoryFile(json()); });
  return file_.fd();
}

// The member templates are defined in this source and the header declares these instantiations
// extern, so a new kind of level needs a line in both places.
template class Level<std::string, std::string>;
template class Level<std::string, std::shared_ptr<const Texts>>;
template class Level<std::string, std::shared_ptr<const Components>>;
template class Level<std::uint64_t, std::shared_ptr<const Scopes>>;

namespace {

const std::shared_ptr<const Languages>& noLanguages() {
  static const auto empty = std::make_shared<const Languages>(Languages::Map{});
  return empty;
}

}  // namespace

TranslationResponse::TranslationResponse() : languages_(noLanguages()) {}

TranslationResponse::TranslationResponse(std::shared_ptr<const Languages> languages)
    : languages_(std::move(languages)) {
  // Keeps `languages_` non-null, because the accessors dereference it unchecked.
  if (!languages_) languages_ = noLanguages();
}

const std::string* TranslationResponse::text(std::uint64_t langID, std::string_view scope,
                                             std::string_view component,
                                             std::string_view key) const {
  const auto* scopes = languages_->find(langID);
  if (scopes == nullptr) return nullptr;
  const auto* components = (*scopes)->find(scope);
  if (components == nullptr) return nullptr;
  const auto* texts = (*components)->find(component);
  if (texts == nullptr) return nullptr;
  return (*texts)->find(key);
}

std::string toJson(const TranslationResponse& r) {
  return r.languages().json();
}

SharedJson sharedJson(const TranslationResponse& r) {
  const Languages& level = r.languages();
  const std::string& text = level.json();
  // The aliasing pointer owns the tree but points at its text, so holding the text also keeps the
  // descriptor open. A text of 65536 bytes gets a file, one of 65535 gets -1.
  return {std::shared_ptr<const std::string>(r.shared(), &text),
          text.size() >= kSharedJsonFileMin ? level.jsonFile() : -1};
}

}  // namespace i18n
