#include "app/service/langsService/lang_service.hpp"

namespace langsService {

platform::Status LangService::LoadTranslations() const {
  return reloads_.run([this]() -> platform::Status {
    // The version first: a reload elsewhere after this read leaves a newer version behind, which
    // the next check loads. Unreadable, it stays unknown and the next check loads once more.
    const auto version = repo_.translationsVersion();
    auto rows = repo_.GetAllTranslations();
    if (!rows) return rows.error();
    if (auto st = texts_->LoadTranslations(*rows); !st) return st;
    loadedVersion_.store(version ? *version : kNoVersion);
    loaded_.store(true);
    return platform::okStatus();
  });
}

platform::Status LangService::ReloadTranslations() const {
  // A reload that the other servers would not learn of is refused rather than answered as done.
  if (auto st = repo_.bumpTranslationsVersion(); !st) return st;
  return LoadTranslations();
}

platform::Result<bool> LangService::SyncTranslations() const {
  auto version = repo_.translationsVersion();
  if (!version) return version.error();
  if (*version == loadedVersion_.load() && loaded_.load()) return false;
  if (auto st = LoadTranslations(); !st) return st.error();
  return true;
}

}  // namespace langsService
