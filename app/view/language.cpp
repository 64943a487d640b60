/*
 * Turns a language record into JSON, first as an object and then as text made from that same
 * object, so both forms carry the same keys.
 */
#include "app/view/language.hpp"

#include <boost/json/serialize.hpp>

namespace view {

boost::json::object toJsonObject(const model::Language& l) {
  // boost::json::object keeps insertion order, which is the order clients see.
  boost::json::object o;
  // Thirteen is the most keys set below, both optional dates included; raise it when adding one.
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

std::string toJson(const model::Language& l) {
  return boost::json::serialize(toJsonObject(l));
}

}  // namespace view
