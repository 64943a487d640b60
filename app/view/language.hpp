#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <boost/json/object.hpp>

#include "app/model/language.hpp"
#include "platform/core/time.hpp"

/// JSON forms of records.
namespace view {

/// `l` as a JSON object with the keys id, created_at, updated_at, deleted_at, name, iso_code,
/// lang_code, date_format, date_format_short, rtl, is_default, active, flag in that order;
/// updated_at and deleted_at are left out when null.
boost::json::object toJsonObject(const model::Language& l);

/// `toJsonObject(l)` serialised.
std::string toJson(const model::Language& l);

}  // namespace view
