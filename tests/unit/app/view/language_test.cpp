/*
 * Checks the JSON form of a language: key order, values, and dates that appear only when set. Both
 * tests start from sample(), which leaves the update and deletion dates unset; the second fills
 * them in and expects their keys right after created_at.
 */
#include "app/view/language.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

namespace view {
namespace {

model::Language sample() {
  using namespace std::chrono;
  model::Language m;
  // The greatest unsigned 64-bit value, which would not survive a detour through a signed integer
  // or a double.
  m.ID = 18446744073709551615ull;
  m.CreatedAt = platform::TimePoint(sys_days(year(2024) / 1 / 2).time_since_epoch());
  m.Name = "Polski";
  m.ISOCode = "pl";
  m.LangCode = "pl-PL";
  m.DateFormat = "Y-m-d H:i:s";
  m.DateFormatShort = "Y-m-d";
  m.RTL = true;
  m.IsDefault = true;
  m.Active = false;
  m.Flag = "🇵🇱";
  return m;
}

// Boost.JSON ignores key order when it compares objects, so the order has to be checked through
// this list.
std::vector<std::string> keysOf(const boost::json::object& o) {
  std::vector<std::string> keys;
  for (const auto& kv : o)
    keys.emplace_back(kv.key());
  return keys;
}

TEST(LanguageView, OmitsNullDatesAndKeepsKeyOrder) {
  const auto o = toJsonObject(sample());
  EXPECT_EQ(keysOf(o), (std::vector<std::string>{"id", "created_at", "name", "iso_code",
                                                 "lang_code", "date_format", "date_format_short",
                                                 "rtl", "is_default", "active", "flag"}));
  EXPECT_EQ(o.at("id").as_uint64(), 18446744073709551615ull);
  EXPECT_EQ(o.at("created_at").as_string(), platform::formatRFC3339Nano(sample().CreatedAt));
  EXPECT_EQ(o.at("name").as_string(), "Polski");
  EXPECT_EQ(o.at("iso_code").as_string(), "pl");
  EXPECT_EQ(o.at("lang_code").as_string(), "pl-PL");
  EXPECT_EQ(o.at("date_format").as_string(), "Y-m-d H:i:s");
  EXPECT_EQ(o.at("date_format_short").as_string(), "Y-m-d");
  EXPECT_TRUE(o.at("rtl").as_bool());
  EXPECT_TRUE(o.at("is_default").as_bool());
  EXPECT_FALSE(o.at("active").as_bool());
  EXPECT_EQ(o.at("flag").as_string(), "🇵🇱");
}

TEST(LanguageView, WritesSetDatesInPlace) {
  auto m = sample();
  // One and a half seconds, so the time has a fractional part to write.
  m.UpdatedAt = m.CreatedAt + std::chrono::microseconds(1'500'000);
  m.DeletedAt = m.CreatedAt + std::chrono::hours(1);
  const auto o = toJsonObject(m);
  EXPECT_EQ(keysOf(o),
            (std::vector<std::string>{"id", "created_at", "updated_at", "deleted_at", "name",
                                      "iso_code", "lang_code", "date_format", "date_format_short",
                                      "rtl", "is_default", "active", "flag"}));
  EXPECT_EQ(o.at("updated_at").as_string(), platform::formatRFC3339Nano(*m.UpdatedAt));
  EXPECT_EQ(o.at("deleted_at").as_string(), platform::formatRFC3339Nano(*m.DeletedAt));
  // Parsing the text form must give back the same object, which ties toJson to toJsonObject.
  EXPECT_EQ(boost::json::parse(toJson(m)).as_object(), o);
}

}  // namespace
}  // namespace view
