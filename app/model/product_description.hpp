#pragma once

#include <cstdint>
#include <string>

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

/// `p` as a JSON object with all fifteen members in column order (product_id ... usage), none
/// left out when empty; the ids are numbers, the texts strings.
boost::json::object toJsonObject(const ProductDescription& p);

/// `toJsonObject(p)` serialised.
std::string toJson(const ProductDescription& p);

}  // namespace model
