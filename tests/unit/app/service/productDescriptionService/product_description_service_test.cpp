/*
 * Covers the path of a product text save from the field names to the database. validateUpdates
 * first refuses unknown or read-only fields, then checks the markup fields for form and then for
 * forbidden content; updatableMember and the field tables decide which columns take part and in
 * which order. The service tests run with a null database handle, so the kind of error returned
 * shows how far a call got. GetStringInBetween, a small text helper, is tested on its own.
 */
#include "app/service/productDescriptionService/product_description_service.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "app/db/db.hpp"
#include "app/utils/responseErrors/response_errors.hpp"

namespace productDescriptionService {
namespace {

TEST(GetStringInBetween, FindsTheTextAfterTheFirstStartUpToTheNextEnd) {
  struct Case {
    std::string_view str, start, end;
    bool found;
    std::string_view text;
  };
  // The end marker counts only after the start marker: in "</a><a>x</a>" the start is found at 4,
  // the search for the end begins at 7 and succeeds at 8, leaving "x"; the leading end marker is
  // ignored. An empty marker matches at once, so an empty end gives an empty text that still
  // counts as found. When a marker is missing, the text is empty as well.
  const Case cases[] = {
      {"<a>x</a>", "<a>", "</a>", true, "x"},
      {"pre<a> x </a>post", "<a>", "</a>", true, " x "},
      {"<a></a>", "<a>", "</a>", true, ""},
      {"<a>1</a><a>2</a>", "<a>", "</a>", true, "1"},
      {"</a><a>x</a>", "<a>", "</a>", true, "x"},
      {"</a><a>x", "<a>", "</a>", false, ""},
      {"no markers", "<a>", "</a>", false, ""},
      {"<a>x", "<a>", "</a>", false, ""},
      {"x</a>", "", "</a>", true, "x"},
      {"<a>x", "<a>", "", true, ""},
      {"", "", "", true, ""},
      // The end is searched after the start, even when the two overlap.
      {"<a>", "<a", "a>", false, ""},
  };
  for (const Case& c : cases) {
    const auto [found, text] = GetStringInBetween(c.str, c.start, c.end);
    EXPECT_EQ(found, c.found) << c.str << " | " << c.start << " | " << c.end;
    EXPECT_EQ(text, c.text) << c.str << " | " << c.start << " | " << c.end;
  }
}

TEST(ValidateUpdates, OnlyTheEightUpdatableFieldsPassThenTheMarkupIsChecked) {
  struct Case {
    const char* name;
    Updates updates;
    const platform::Error* want;  // null: accepted
  };
  // Names must match exactly, including case. Only description, description_short and usage are
  // treated as markup, so available_later may hold a stray angle bracket, whereas an empty or
  // plain description is refused for want of an element. The named entity fails because XML
  // predefines just five entities and nbsp is not among them. Field names are checked before any
  // markup, so one bad name decides the error even beside a bad description.
  const Case cases[] = {
      {"empty", {}, nullptr},
      {"all eight",
       {{"description", "<p>a</p>"},
        {"description_short", "<p>b</p><p>c</p>"},
        {"meta_description", ""},
        {"meta_title", "t"},
        {"name", ""},
        {"available_now", "now"},
        {"available_later", "<not markup"},
        {"usage", "<br/>"}},
       nullptr},
      {"read-only link_rewrite", {{"link_rewrite", "x"}}, &responseErrors::ErrBadField},
      {"read-only meta_keywords", {{"meta_keywords", "x"}}, &responseErrors::ErrBadField},
      {"read-only delivery_in_stock", {{"delivery_in_stock", "x"}}, &responseErrors::ErrBadField},
      {"read-only delivery_out_stock", {{"delivery_out_stock", "x"}}, &responseErrors::ErrBadField},
      {"key column", {{"id_lang", "2"}}, &responseErrors::ErrBadField},
      {"other case", {{"Name", "x"}}, &responseErrors::ErrBadField},
      {"empty name", {{"", "x"}}, &responseErrors::ErrBadField},
      {"bad field wins over bad markup",
       {{"description", "plain"}, {"meta_keywords", "x"}},
       &responseErrors::ErrBadField},
      {"empty description", {{"description", ""}}, &responseErrors::ErrInvalidHTML},
      {"plain description", {{"description", "Just a sentence."}}, &responseErrors::ErrInvalidHTML},
      {"unclosed short description",
       {{"description_short", "<p>open"}},
       &responseErrors::ErrInvalidHTML},
      {"named entity in usage", {{"usage", "<p>a&nbsp;b</p>"}}, &responseErrors::ErrInvalidHTML},
  };
  for (const Case& c : cases) {
    const auto st = validateUpdates(c.updates);
    if (c.want == nullptr) {
      EXPECT_TRUE(st.ok()) << c.name << ": " << st.error().text();
    } else {
      ASSERT_FALSE(st.ok()) << c.name;
      EXPECT_TRUE(st.error().is(*c.want)) << c.name << ": " << st.error().text();
    }
  }
}

// The markup fields pass the safety check too, after the markup check, under the service's
// policy; the refusal is the catalogue's invalid-markup error with the field and the reason.
TEST(ValidateUpdates, ChecksMarkupSafetyAfterTheMarkupAndNamesFieldAndReason) {
  struct Case {
    const char* name;
    Updates updates;
    MarkupPolicy policy;
    std::string text;  // empty: accepted
  };
  // The text is built from the field, the reason with its byte offset, and the catalogue's
  // message. In the short description the offset is 3, because the image tag follows the three
  // bytes of <p>. "no element" concerns the whole text and so has no offset. The last two cases
  // differ only in their policy, which shows that the hosts passed in reach the check.
  const Case cases[] = {
      {"script in the description",
       {{"description", "<script>alert(1)</script>"}},
       {},
       "description: <script> element at byte 0: text is not in html format"},
      {"event handler in the short description",
       {{"description_short", "<p><img src=\"x\" onerror=\"alert(1)\"/></p>"}},
       {},
       "description_short: event-handler attribute onerror at byte 3: text is not in html format"},
      {"broken markup gives the tokenizer's reason",
       {{"usage", "<p>open"}},
       {},
       "usage: element not closed at byte 0: text is not in html format"},
      {"markup without an element",
       {{"usage", "text"}},
       {},
       "usage: no element: text is not in html format"},
      {"the plain fields are not markup", {{"name", "<script>x</script>"}}, {}, ""},
      {"an iframe of a listed host",
       {{"description", "<iframe src=\"https://www.youtube.com/embed/a\"></iframe>"}},
       markupPolicyFrom({"www.youtube.com"}),
       ""},
      {"an iframe without listed hosts",
       {{"description", "<iframe src=\"https://www.youtube.com/embed/a\"></iframe>"}},
       {},
       "description: <iframe> element at byte 0: text is not in html format"},
  };
  for (const Case& c : cases) {
    const auto st = validateUpdates(c.updates, c.policy);
    if (c.text.empty()) {
      EXPECT_TRUE(st.ok()) << c.name << ": " << st.error().text();
      continue;
    }
    ASSERT_FALSE(st.ok()) << c.name;
    EXPECT_TRUE(st.error().is(responseErrors::ErrInvalidHTML)) << c.name;
    EXPECT_EQ(st.error().text(), c.text) << c.name;
  }
}

TEST(UpdatableMember, MapsEachUpdatableFieldToItsMember) {
  const std::vector<std::string_view> updatable = {
      "description", "description_short", "meta_description", "meta_title",
      "name",        "available_now",     "available_later",  "usage"};
  model::ProductDescription p;
  for (const std::string_view field : updatable) {
    auto member = updatableMember(field);
    ASSERT_NE(member, nullptr) << field;
    // Each member receives its own field name, so the comparisons below would reveal two fields
    // sharing a member or one written to a read-only member.
    p.*member = std::string(field);
  }
  EXPECT_EQ(p.Description, "description");
  EXPECT_EQ(p.DescriptionShort, "description_short");
  EXPECT_EQ(p.MetaDescription, "meta_description");
  EXPECT_EQ(p.MetaTitle, "meta_title");
  EXPECT_EQ(p.Name, "name");
  EXPECT_EQ(p.AvailableNow, "available_now");
  EXPECT_EQ(p.AvailableLater, "available_later");
  EXPECT_EQ(p.Usage, "usage");
  EXPECT_EQ(p.LinkRewrite, "");
  EXPECT_EQ(p.MetaKeywords, "");
  EXPECT_EQ(p.DeliveryInStock, "");
  EXPECT_EQ(p.DeliveryOutStock, "");
  for (const std::string_view other :
       {"link_rewrite", "meta_keywords", "delivery_in_stock", "delivery_out_stock", "product_id",
        "id_product", "Name", ""}) {
    // Callers must test for null before using the result: read-only columns, keys, names in
    // another case and the empty name have no member.
    EXPECT_EQ(updatableMember(other), nullptr) << other;
  }
}

TEST(ProductTextFields, SavesAcceptAndCheckTheFieldsInColumnOrder) {
  // Generic, so that it accepts both field tables whatever their types or lengths.
  const auto columns = [](const auto& fields) {
    std::vector<std::string_view> out;
    out.reserve(std::size(fields));
    for (const model::ProductTextField& f : fields)
      out.push_back(f.Column);
    return out;
  };
  // The order of the updatable fields is that of the UPDATE's SET list and of the prompt; the
  // markup fields are checked in their order, so the first bad one is the one reported.
  EXPECT_EQ(columns(model::kUpdatableProductTextFields),
            (std::vector<std::string_view>{"description", "description_short", "meta_description",
                                           "meta_title", "name", "available_now", "available_later",
                                           "usage"}));
  EXPECT_EQ(columns(model::kMarkupProductTextFields),
            (std::vector<std::string_view>{"description", "description_short", "usage"}));
}

// Without a database handle, a rejected save must fail with its own error: the checks come
// before any database step.
TEST(ProductDescriptionServiceWithoutDatabase, ChecksFirstThenReportsDatabaseErrors) {
  const ProductDescriptionService service(nullptr, OpenAIClient(OpenAIConfig{}));

  const auto badField = service.SaveProductDescription(1, 1, 1, {{"link_rewrite", "x"}});
  ASSERT_FALSE(badField.ok());
  EXPECT_TRUE(badField.error().is(responseErrors::ErrBadField));

  const auto badMarkup = service.SaveProductDescription(1, 1, 1, {{"usage", "x"}});
  ASSERT_FALSE(badMarkup.ok());
  EXPECT_TRUE(badMarkup.error().is(responseErrors::ErrInvalidHTML));

  // This one is well-formed, so it passes the markup check and is stopped by the content check,
  // with the same error as broken markup.
  const auto unsafeMarkup = service.SaveProductDescription(1, 1, 1, {{"usage", "<script/>"}});
  ASSERT_FALSE(unsafeMarkup.ok());
  EXPECT_TRUE(unsafeMarkup.error().is(responseErrors::ErrInvalidHTML));

  // Passing every check is what lets this save reach the database step, where the null handle
  // turns into ErrNoDatabase behind the "database error: " prefix.
  const auto valid = service.SaveProductDescription(1, 1, 1, {{"name", "x"}});
  ASSERT_FALSE(valid.ok());
  EXPECT_TRUE(valid.error().is(db::ErrNoDatabase));
  EXPECT_EQ(valid.error().text(), "database error: no database connection");

  const auto read = service.GetProductDescription(1, 1, 1);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().text(), "database error: no database connection");

  // The missing database must surface here as well, rather than an error of the unconfigured
  // OpenAI client.
  const auto translated = service.TranslateProductDescription(1, 1, 1, 2);
  ASSERT_FALSE(translated.ok());
  EXPECT_TRUE(translated.error().is(db::ErrNoDatabase));
}

}  // namespace
}  // namespace productDescriptionService
