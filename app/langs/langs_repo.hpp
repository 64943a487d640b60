#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <vector>

#include "app/model/language.hpp"
#include "platform/core/error.hpp"
#include "platform/mysql/pool.hpp"

namespace langs {

/// Read access to the language and translation tables through the server's database pool;
/// without one (`db` null) every call fails with `db::ErrNoDatabase`.
class LangsRepo final {
 public:
  explicit LangsRepo(platform::mysql::Pool* db) : db_(db) {}

  /// Active languages that are not deleted, in the database's order.
  platform::Result<std::vector<model::Language>> GetActive() const;
  /// Every translation row with its language (empty for a deleted language), scope and
  /// component.
  platform::Result<std::vector<model::Translation>> GetAllTranslations() const;
  /// The default language with the lowest id.
  platform::Result<model::Language> GetDefault() const;
  /// The language with this ISO code and the lowest id; an empty code matches any language.
  platform::Result<model::Language> GetByISOCode(const std::string& isoCode) const;
  /// The language with this id; id 0 matches any language (the lowest id wins).
  platform::Result<model::Language> GetById(std::uint64_t id) const;

  /// Makes the one-row table of the translations' version when it is missing.
  platform::Status ensureVersionTable() const;
  /// The translations' version: a number every reload on any server raises; 0 before the first.
  platform::Result<std::uint64_t> translationsVersion() const;
  /// Raises the translations' version by one (the row is made when missing). Retried after a
  /// write conflict: a refused statement raised nothing, and one raise more than asked for only
  /// makes the servers load the same texts once more.
  platform::Status bumpTranslationsVersion() const;

 private:
  platform::Result<model::Language> firstLanguage(
      const std::string& where, const std::vector<platform::mysql::Param>& params,
      std::source_location loc = std::source_location::current()) const;

  platform::mysql::Pool* db_;
};

}  // namespace langs
