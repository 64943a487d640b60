#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/time.hpp"

/// Records of the language and translation tables, filled by the language repository.
namespace model {

/// A row of `orvane_language`. A set `DeletedAt` marks the row deleted.
struct Language {
  std::uint64_t ID = 0;
  platform::TimePoint CreatedAt{};
  std::optional<platform::TimePoint> UpdatedAt;
  std::optional<platform::TimePoint> DeletedAt;
  std::string Name;
  std::string ISOCode;
  std::string LangCode;
  std::string DateFormat;
  std::string DateFormatShort;
  bool RTL = false;
  bool IsDefault = false;
  bool Active = true;
  std::string Flag;
};

/// A row of `orvane_scopes`: the consumer of a group of texts ("Backend" for the server's own).
struct Scope {
  std::uint64_t ID = 0;
  std::string Name;
};

/// A row of `orvane_components`: a group of keys within a scope.
struct Component {
  std::uint64_t ID = 0;
  std::string Name;
};

/// A row of `orvane_translations` with its relations, which stay empty unless the query loads
/// them (the language relation also stays empty for a deleted language).
struct Translation {
  std::uint64_t LangID = 0;
  std::uint64_t ScopeID = 0;
  std::uint64_t ComponentID = 0;
  std::string Key;
  std::optional<std::string> Data;
  // The members are named after their types, so the types are spelled with their namespace.
  std::optional<model::Language> Language;
  std::optional<model::Scope> Scope;
  std::optional<model::Component> Component;
};

}  // namespace model
