/*
 * Fixes the exact JSON text of a product description, including the order of its members and the
 * empty strings of unset ones.
 */
#include "app/model/product_description.hpp"

#include <gtest/gtest.h>

namespace model {
namespace {

TEST(ProductDescriptionJson, AllFifteenMembersInColumnOrderEvenWhenEmpty) {
  ProductDescription p;
  // The largest unsigned 64-bit value; passing it through a signed or floating-point number would
  // change the output.
  p.ProductID = 18446744073709551615u;
  p.ShopID = 1;
  p.LangID = 2;
  p.Name = "Kubek \"Ż\" 😀";
  EXPECT_EQ(toJson(p),
            R"({"product_id":18446744073709551615,"shop_id":1,"lang_id":2,"description":"",)"
            R"("description_short":"","link_rewrite":"","meta_description":"","meta_keywords":"",)"
            R"("meta_title":"","name":"Kubek \"Ż\" 😀","available_now":"","available_later":"",)"
            R"("delivery_in_stock":"","delivery_out_stock":"","usage":""})");
}

}  // namespace
}  // namespace model
