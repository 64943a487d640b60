/*
 * Checks which product fields fieldsToAsk picks for translation. A table runs the modes against a
 * single source text, varying the target row and the recorded digests of the source it was made
 * from; a second test narrows the job's own field list. An unknown mode, or stale without a digest
 * to compare, gives an empty list rather than an error.
 */
#include "app/service/translationJobsService/item_fields.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/service/translationJobsService/apply.hpp"

namespace translationJobsService {
namespace {

using Fields = std::vector<std::string>;

model::ProductDescription source() {
  model::ProductDescription p;
  p.Name = "Mug";
  p.Description = "<p>A blue mug</p>";
  p.MetaTitle = "Blue mug";
  // The job lists this field too, so its absence from every wanted list shows that an empty source
  // is skipped whatever the mode.
  p.Usage = "";  // nothing to translate
  return p;
}

TEST(FieldsToAsk, ChoosesByModeAndSkipsEmptySources) {
  const Fields job{"description", "meta_title", "name", "usage"};
  model::ProductDescription half;  // the target has a name only
  // With this name present, fill-empty leaves the field out while overwrite still asks for it.
  half.Name = "Kubek";
  // The target's description was made from the source as it is; its meta title from an older one.
  const ProvenanceDigests provenance{{"description", textDigest("<p>A blue mug</p>")},
                                     {"meta_title", textDigest("Red mug")}};
  struct Case {
    const char* name;
    const char* mode;
    std::optional<model::ProductDescription> target;
    ProvenanceDigests provenance;
    // Compared as a vector, so the order counts as well as the members.
    Fields want;
  };
  const Case cases[] = {
      {"fill-empty, missing row: every field with a source",
       "fill-empty",
       std::nullopt,
       {},
       {"description", "meta_title", "name"}},
      {"fill-empty: only the empty ones", "fill-empty", half, {}, {"description", "meta_title"}},
      {"stale: only a changed source digest", "stale", half, provenance, {"meta_title"}},
      {"stale without provenance: nothing", "stale", half, {}, {}},
      {"stale, missing row: nothing", "stale", std::nullopt, {}, {}},
      {"overwrite: all with a source",
       "overwrite",
       half,
       {},
       {"description", "meta_title", "name"}},
      {"an unknown mode asks nothing", "other", half, {}, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fieldsToAsk(c.mode, job, source(), c.target, c.provenance), c.want) << c.name;
}

TEST(FieldsToAsk, KeepsToTheJobsFields) {
  EXPECT_EQ(fieldsToAsk("overwrite", {"name"}, source(), std::nullopt, {}), Fields{"name"});
  // Overwrite does not lift the rule on empty sources: the field is in the job, yet nothing is
  // asked.
  EXPECT_EQ(fieldsToAsk("overwrite", {"usage"}, source(), std::nullopt, {}), Fields{});
  EXPECT_EQ(fieldsToAsk("overwrite", {"link_rewrite"}, source(), std::nullopt, {}), Fields{});
}

}  // namespace
}  // namespace translationJobsService
