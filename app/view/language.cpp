#include "app/view/language.hpp"

#include <boost/json/serialize.hpp>

namespace view {

Language fromModel(const model::Language& m) {
  return Language{
      .ID = m.ID,
      .CreatedAt = m.CreatedAt,
      .UpdatedAt = m.UpdatedAt,
      .DeletedAt = m.DeletedAt,
      .Name = m.Name,
      .ISOCode = m.ISOCode,
      .LangCode = m.LangCode,
      .DateFormat = m.DateFormat,
      .DateFormatShort = m.DateFormatShort,
      .RTL = m.RTL,
      .IsDefault = m.IsDefault,
      .Active = m.Active,
      .Flag = m.Flag,
  };
}

boost::json::object toJsonObject(const Language& l) {
  // boost::json::object keeps insertion order, which is the order clients see.
  boost::json::object o;
  o.reserve(13);
  o["id"] = l.ID;
  o["created_at"] = platform::formatRFC3339Nano(l.CreatedAt);
  if (l.UpdatedAt) o["updated_at"] = platform::formatRFC3339Nano(*l.UpdatedAt);
  if (l.DeletedAt) o["deleted_at"] = platform::formatRFC3339Nano(*l.DeletedAt);
  o["name"] = l.Name;
  o["iso_code"] = l.ISOCode;
  o["lang_code"] = l.LangCode;
  o["date_format"] = l.DateFormat;
  o["date_format_short"] = l.DateFormatShort;
  o["rtl"] = l.RTL;
  o["is_default"] = l.IsDefault;
  o["active"] = l.Active;
  o["flag"] = l.Flag;
  return o;
}

std::string toJson(const Language& l) {
  return boost::json::serialize(toJsonObject(l));
}

}  // namespace view
