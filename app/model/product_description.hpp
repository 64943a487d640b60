#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>

namespace model {

/// One row of the shop's product-language table `ps_product_lang`: the texts of one product in
/// one shop and one language. Columns that are NULL read as empty texts.
struct ProductDescription {
  std::uint64_t ProductID = 0;
  std::uint64_t ShopID = 0;
  std::uint64_t LangID = 0;
  std::string Description;
  std::string DescriptionShort;
  std::string LinkRewrite;
  std::string MetaDescription;
  std::string MetaKeywords;
  std::string MetaTitle;
  std::string Name;
  std::string AvailableNow;
  std::string AvailableLater;
  std::string DeliveryInStock;
  std::string DeliveryOutStock;
  std::string Usage;
};

/// One text column of `ps_product_lang` and everything the code says about it.
struct ProductTextField {
  /// The column's name, which is also its JSON key and its name in a save.
  std::string_view Column;
  /// The record member that holds it.
  std::string ProductDescription::*Member = nullptr;
  /// The tag its text travels in through a machine translation; empty for a text that a save
  /// may not change, which is also never translated.
  std::string_view PromptTag;
  /// Whether it holds an HTML fragment that a save checks.
  bool Markup = false;

  /// Whether a save may change it (and a translation replace it).
  [[nodiscard]] constexpr bool updatable() const { return !PromptTag.empty(); }
};

/// The twelve text columns in column order, which is the order of the row's JSON members and of
/// the columns the statements read; the updatable ones come in the order of the translation
/// prompt.
inline constexpr std::array<ProductTextField, 12> kProductTextFields = {{
    {"description", &ProductDescription::Description, "translation_of_product_description", true},
    {"description_short", &ProductDescription::DescriptionShort,
     "translation_of_product_short_description", true},
    {"link_rewrite", &ProductDescription::LinkRewrite, "", false},
    {"meta_description", &ProductDescription::MetaDescription,
     "translation_of_product_meta_description", false},
    {"meta_keywords", &ProductDescription::MetaKeywords, "", false},
    {"meta_title", &ProductDescription::MetaTitle, "translation_of_product_meta_title", false},
    {"name", &ProductDescription::Name, "translation_of_product_name", false},
    {"available_now", &ProductDescription::AvailableNow,
     "translation_of_display_text_available_now", false},
    {"available_later", &ProductDescription::AvailableLater,
     "translation_of_display_text_available_later", false},
    {"delivery_in_stock", &ProductDescription::DeliveryInStock, "", false},
    {"delivery_out_stock", &ProductDescription::DeliveryOutStock, "", false},
    {"usage", &ProductDescription::Usage, "translation_of_product_usage", true},
}};

namespace detail {

template <bool (*Keep)(const ProductTextField&)>
constexpr auto productTextFieldsWhere() {
  constexpr auto kCount = static_cast<std::size_t>(
      std::count_if(kProductTextFields.begin(), kProductTextFields.end(), Keep));
  std::array<ProductTextField, kCount> out{};
  std::size_t i = 0;
  for (const ProductTextField& f : kProductTextFields) {
    if (Keep(f)) out[i++] = f;
  }
  return out;
}

constexpr bool isUpdatable(const ProductTextField& f) {
  return f.updatable();
}

constexpr bool isMarkup(const ProductTextField& f) {
  return f.Markup;
}

}  // namespace detail

/// The text fields a save may change, in column order.
inline constexpr auto kUpdatableProductTextFields =
    detail::productTextFieldsWhere<detail::isUpdatable>();

/// The text fields that hold HTML fragments, in column order.
inline constexpr auto kMarkupProductTextFields = detail::productTextFieldsWhere<detail::isMarkup>();

static_assert(std::all_of(kMarkupProductTextFields.begin(), kMarkupProductTextFields.end(),
                          detail::isUpdatable),
              "only texts a save may change are checked as markup");

/// `p` as a JSON object with all fifteen members in column order (product_id ... usage), none
/// left out when empty; the ids are numbers, the texts strings.
boost::json::object toJsonObject(const ProductDescription& p);

/// `toJsonObject(p)` serialised.
std::string toJson(const ProductDescription& p);

}  // namespace model
