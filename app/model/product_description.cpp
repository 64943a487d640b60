#include "app/model/product_description.hpp"

#include <boost/json/serialize.hpp>

namespace model {

boost::json::object toJsonObject(const ProductDescription& p) {
  // boost::json::object keeps insertion order, which is the order clients see.
  boost::json::object o;
  o.reserve(15);
  o["product_id"] = p.ProductID;
  o["shop_id"] = p.ShopID;
  o["lang_id"] = p.LangID;
  o["description"] = p.Description;
  o["description_short"] = p.DescriptionShort;
  o["link_rewrite"] = p.LinkRewrite;
  o["meta_description"] = p.MetaDescription;
  o["meta_keywords"] = p.MetaKeywords;
  o["meta_title"] = p.MetaTitle;
  o["name"] = p.Name;
  o["available_now"] = p.AvailableNow;
  o["available_later"] = p.AvailableLater;
  o["delivery_in_stock"] = p.DeliveryInStock;
  o["delivery_out_stock"] = p.DeliveryOutStock;
  o["usage"] = p.Usage;
  return o;
}

std::string toJson(const ProductDescription& p) {
  return boost::json::serialize(toJsonObject(p));
}

}  // namespace model
