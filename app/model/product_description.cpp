#include "app/model/product_description.hpp"

#include <boost/json/serialize.hpp>

namespace model {

boost::json::object toJsonObject(const ProductDescription& p) {
  // boost::json::object keeps insertion order, which is the order clients see.
  boost::json::object o;
  o.reserve(3 + kProductTextFields.size());
  o["product_id"] = p.ProductID;
  o["shop_id"] = p.ShopID;
  o["lang_id"] = p.LangID;
  for (const ProductTextField& f : kProductTextFields)
    o[f.Column] = p.*f.Member;
  return o;
}

std::string toJson(const ProductDescription& p) {
  return boost::json::serialize(toJsonObject(p));
}

}  // namespace model
