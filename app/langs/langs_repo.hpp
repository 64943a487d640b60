#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/model/language.hpp"
#include "app/view/language.hpp"
#include "platform/core/error.hpp"

namespace langs {

/// Read access to the language and translation tables. Stateless: every call reads through the
/// process-wide database handle, so it works the same before and after the handle is set.
class LangsRepo final {
 public:
  /// Active languages that are not deleted, in the database's order.
  platform::Result<std::vector<view::Language>> GetActive() const;
  /// Every translation row with its language (empty for a deleted language), scope and
  /// component.
  platform::Result<std::vector<model::Translation>> GetAllTranslations() const;
  /// The default language with the lowest id.
  platform::Result<view::Language> GetDefault() const;
  /// The language with this ISO code and the lowest id; an empty code matches any language.
  platform::Result<view::Language> GetByISOCode(const std::string& isoCode) const;
  /// The language with this id; id 0 matches any language (the lowest id wins).
  platform::Result<view::Language> GetById(std::uint64_t id) const;
};

}  // namespace langs
