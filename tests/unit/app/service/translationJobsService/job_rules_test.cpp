/*
 * Checks the rules a translation job must meet before it is accepted, and the order in which its
 * fields are listed. Each case starts from one valid job, breaks or stretches a single thing and
 * names the error expected, so a failure points to one rule. The limits come from the service's
 * own constants and are tried at the maximum and one above it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/service/translationJobsService/translation_jobs_service.hpp"
#include "app/utils/responseErrors/response_errors.hpp"

namespace translationJobsService {
namespace {

// The accepted base of every case. Fields, Mode, Apply and Search stay at their defaults, which
// therefore have to be valid too.
NewJob valid() {
  NewJob job;
  job.ShopID = 1;
  job.SourceLangID = 1;
  job.TargetLangIDs = {2, 3};
  job.ProductIDs = {10, 11};
  return job;
}

// Returns count consecutive ids starting at from: ids(2, 3) gives 2, 3, 4. They are all different,
// so a long list can break only the size rule and not the one against repeats.
std::vector<std::uint64_t> ids(std::uint64_t from, std::size_t count) {
  std::vector<std::uint64_t> out;
  for (std::size_t i = 0; i < count; ++i)
    out.push_back(from + i);
  return out;
}

TEST(ValidateNewJob, NamesTheFirstRuleAJobBreaks) {
  struct Case {
    const char* name;
    void (*change)(NewJob&);
    const platform::Error* err;  // null: accepted
  };
  // An empty search that is set counts as a selection, while no ids and no search is an empty
  // selection; ids together with a search are refused. Target lists start at 2 because 1 is the
  // source language, which would bring up ErrJobSameLanguage. An Apply that is set to an empty
  // text is an unknown value, not a request for the default.
  const Case cases[] = {
      {"valid", [](NewJob&) {}, nullptr},
      {"search instead of ids",
       [](NewJob& j) {
         j.ProductIDs.clear();
         j.Search = "";
       },
       nullptr},
      {"every field, mode and apply",
       [](NewJob& j) {
         j.Fields = {"description", "description_short", "meta_description", "meta_title",
                     "name",        "available_now",     "available_later",  "usage"};
         j.Mode = "overwrite";
         j.Apply = "apply";
       },
       nullptr},
      {"most targets", [](NewJob& j) { j.TargetLangIDs = ids(2, kMaxTargetLanguages); }, nullptr},
      {"most products", [](NewJob& j) { j.ProductIDs = ids(1, kMaxProducts); }, nullptr},
      {"no shop", [](NewJob& j) { j.ShopID = 0; }, &responseErrors::ErrBadAttribute},
      {"no targets", [](NewJob& j) { j.TargetLangIDs.clear(); }, &responseErrors::ErrBadAttribute},
      {"target repeated",
       [](NewJob& j) {
         j.TargetLangIDs = {2, 2};
       },
       &responseErrors::ErrBadAttribute},
      {"target is the source",
       [](NewJob& j) {
         j.TargetLangIDs = {2, 1};
       },
       &responseErrors::ErrJobSameLanguage},
      {"too many targets", [](NewJob& j) { j.TargetLangIDs = ids(2, kMaxTargetLanguages + 1); },
       &responseErrors::ErrJobTooLarge},
      {"ids and search", [](NewJob& j) { j.Search = "mug"; }, &responseErrors::ErrBadAttribute},
      {"no selection", [](NewJob& j) { j.ProductIDs.clear(); },
       &responseErrors::ErrJobEmptySelection},
      {"too many products", [](NewJob& j) { j.ProductIDs = ids(1, kMaxProducts + 1); },
       &responseErrors::ErrJobTooLarge},
      {"product repeated",
       [](NewJob& j) {
         j.ProductIDs = {10, 10};
       },
       &responseErrors::ErrBadAttribute},
      {"field a save may not change", [](NewJob& j) { j.Fields = {"link_rewrite"}; },
       &responseErrors::ErrBadAttribute},
      {"field repeated",
       [](NewJob& j) {
         j.Fields = {"name", "name"};
       },
       &responseErrors::ErrBadAttribute},
      {"unknown mode", [](NewJob& j) { j.Mode = "Fill-Empty"; }, &responseErrors::ErrBadAttribute},
      {"unknown apply", [](NewJob& j) { j.Apply = ""; }, &responseErrors::ErrBadAttribute},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh job for each case, so that no change carries over to the next.
    NewJob job = valid();
    c.change(job);
    const auto st = validateNewJob(job);
    if (c.err == nullptr) {
      EXPECT_TRUE(st) << st.error().text();
    } else {
      ASSERT_FALSE(st);
      EXPECT_TRUE(st.error().is(*c.err)) << st.error().text();
    }
  }
}

TEST(JobFields, KeepsColumnOrderAndDefaultsToTheEightTranslatableFields) {
  EXPECT_EQ(jobFields({}), (std::vector<std::string>{"description", "description_short",
                                                     "meta_description", "meta_title", "name",
                                                     "available_now", "available_later", "usage"}));
  // The order asked for does not matter: usage, name, description comes back as description, name,
  // usage.
  EXPECT_EQ(jobFields({"usage", "name", "description"}),
            (std::vector<std::string>{"description", "name", "usage"}));
}

}  // namespace
}  // namespace translationJobsService
