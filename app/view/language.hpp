#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <boost/json/object.hpp>

#include "app/model/language.hpp"
#include "platform/core/time.hpp"

/// JSON forms of records.
namespace view {

/// A language as the API shows it.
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

/// The view of a language record, field by field.
Language fromModel(const model::Language& m);

/// `l` as a JSON object with the keys id, created_at, updated_at, deleted_at, name, iso_code,
/// lang_code, date_format, date_format_short, rtl, is_default, active, flag in that order;
/// updated_at and deleted_at are left out when null.
boost::json::object toJsonObject(const Language& l);

/// `toJsonObject(l)` serialised.
std::string toJson(const Language& l);

}  // namespace view
