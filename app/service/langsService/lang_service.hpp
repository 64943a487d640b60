#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "app/langs/langs_repo.hpp"
#include "app/model/language.hpp"
#include "app/utils/i18n/translations_store.hpp"
#include "platform/async/shared_run.hpp"
#include "platform/core/error.hpp"
#include "platform/mysql/pool.hpp"

namespace langsService {

/// How long a load waits for the load under way before it gives up: the load's five
/// statements each have their own 30 s limits.
inline constexpr std::chrono::minutes kReloadWaitLimit{3};

/// Languages and translations for the endpoints, the language middleware, the mails and the
/// start-up load. Holds the repository over the server's database pool, the translation store
/// it fills (owned by the server) and the load under way.
class LangService final {
 public:
  LangService(platform::mysql::Pool* db, i18n::TranslationsStore& texts)
      : repo_(db), texts_(&texts) {}

  /// The active languages.
  platform::Result<std::vector<model::Language>> GetActive() const { return repo_.GetActive(); }
  /// Reads every translation and replaces the store's texts; the store is untouched on error.
  /// Shared: a load asked for while one runs waits for it and gets its result. Records the
  /// translations' version read before the texts, so a reload elsewhere during the load is
  /// loaded again by the next `SyncTranslations`.
  platform::Status LoadTranslations() const;
  /// A reload asked for by a client: raises the translations' version, so that every server on
  /// the database loads the texts at its next check, then loads them here.
  platform::Status ReloadTranslations() const;
  /// The periodic check: loads the texts when the translations' version differs from the one
  /// this server loaded. True when it loaded them; an error (the texts stay as they were) when
  /// the version or the texts could not be read.
  platform::Result<bool> SyncTranslations() const;
  /// Makes the table of the translations' version when it is missing.
  platform::Status EnsureVersionTable() const { return repo_.ensureVersionTable(); }
  /// True once a load has succeeded: the texts are the database's, not their keys.
  [[nodiscard]] bool TextsLoaded() const { return loaded_.load(); }
  /// The loaded texts under the filter (see `TranslationsStore::GetTranslations`).
  [[nodiscard]] i18n::TranslationsResult GetTranslations(
      std::uint64_t langID, const std::string& scope,
      const std::vector<std::string>& components) const {
    return texts_->GetTranslations(langID, scope, components);
  }

  platform::Result<model::Language> GetDefaultLanguage() const { return repo_.GetDefault(); }
  platform::Result<model::Language> GetLanguageByISOCode(const std::string& isoCode) const {
    return repo_.GetByISOCode(isoCode);
  }
  platform::Result<model::Language> GetLanguageById(std::uint64_t id) const {
    return repo_.GetById(id);
  }

  /// The store the loads fill, for the translation helpers.
  [[nodiscard]] const i18n::TranslationsStore& Texts() const { return *texts_; }

 private:
  langs::LangsRepo repo_;
  i18n::TranslationsStore* texts_;
  // The load under way; shared by the start-up load, the endpoint's concurrent requests and the
  // periodic check.
  mutable platform::async::SharedRun reloads_{kReloadWaitLimit};
  // The translations' version of the texts in the store; kNoVersion until one was read.
  static constexpr std::uint64_t kNoVersion = ~std::uint64_t{0};
  mutable std::atomic<std::uint64_t> loadedVersion_{kNoVersion};
  mutable std::atomic<bool> loaded_{false};
};

}  // namespace langsService
