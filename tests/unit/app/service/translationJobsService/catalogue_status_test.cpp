/*
 * Tests how a translated field is classified and how the states of a language's fields are summed
 * up. fieldState looks at the current text and, if a machine wrote one, at a record holding
 * digests of the source and of the written text; comparing them with today's texts shows what
 * changed since. summarize then reduces eight such states to the worst one and a count of each.
 */
#include "app/service/translationJobsService/catalogue_status.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app/service/translationJobsService/apply.hpp"

namespace translationJobsService {
namespace {

// A record of a machine's text `written` made from `source`, whose source field now holds
// `sourceNow` (none: the job's source language is unknown).
ProvenanceFacts record(const std::string& source, const std::optional<std::string>& sourceNow,
                       const std::optional<std::string>& written, bool reviewed) {
  ProvenanceFacts p;
  p.SourceDigest = textDigest(source);
  // Without a written text the target digest stays unset, which stands for a record that cannot
  // show whether the translation was edited later.
  if (written) p.TargetDigest = textDigest(*written);
  p.Reviewed = reviewed;
  p.SourceText = sourceNow;
  return p;
}

TEST(FieldState, FollowsTheRulesInTheirOrder) {
  struct Case {
    const char* name;
    FieldFacts facts;
    FieldState state;
  };
  // The order of the rules settles fields that fit several: an empty text is Missing whatever the
  // record says, then a changed source gives Stale, then a changed translation gives Edited, and
  // only then does the review flag choose between Reviewed and Machine. So "Skarpetka" over a
  // recorded "Skarpeta" is Edited, even if reviewed, but Stale once "Sock" has become "Socks". A
  // text without a record is Present.
  const Case cases[] = {
      {"no row", {std::nullopt, std::nullopt}, FieldState::Missing},
      {"empty text", {"", std::nullopt}, FieldState::Missing},
      {"empty text beats a record", {"", record("Sock", "Sock", "", false)}, FieldState::Missing},
      {"a person's text", {"Skarpeta", std::nullopt}, FieldState::Present},
      {"machine, unchanged",
       {"Skarpeta", record("Sock", "Sock", "Skarpeta", false)},
       FieldState::Machine},
      {"machine, reviewed",
       {"Skarpeta", record("Sock", "Sock", "Skarpeta", true)},
       FieldState::Reviewed},
      {"machine, then changed by a person",
       {"Skarpetka", record("Sock", "Sock", "Skarpeta", true)},
       FieldState::Edited},
      {"changed without a review",
       {"Skarpetka", record("Sock", "Sock", "Skarpeta", false)},
       FieldState::Edited},
      {"source changed",
       {"Skarpeta", record("Sock", "Socks", "Skarpeta", true)},
       FieldState::Stale},
      {"stale beats edited",
       {"Skarpetka", record("Sock", "Socks", "Skarpeta", false)},
       FieldState::Stale},
      {"source row gone counts as an empty source",
       {"Skarpeta", record("Sock", "", "Skarpeta", false)},
       FieldState::Stale},
      {"unknown source language is never stale",
       {"Skarpeta", record("Sock", std::nullopt, "Skarpeta", false)},
       FieldState::Machine},
      {"record without a target digest cannot tell an edit",
       {"Skarpetka", record("Sock", "Sock", std::nullopt, false)},
       FieldState::Machine},
      {"record without a target digest, reviewed",
       {"Skarpetka", record("Sock", "Sock", std::nullopt, true)},
       FieldState::Reviewed},
      {"digests compare bytes: a trailing space is an edit",
       {"Skarpeta ", record("Sock", "Sock", "Skarpeta", false)},
       FieldState::Edited},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fieldState(c.facts), c.state) << c.name;
  }
}

TEST(LanguageSummary, IsTheWorstStateWithCountsInOrder) {
  using S = FieldState;
  struct Case {
    const char* name;
    FieldStates states;
    FieldState worst;
    std::array<std::size_t, 6> counts;
  };
  // Counts are indexed as missing, stale, machine, edited, reviewed, present, and add up to the
  // eight fields. One bad field is enough to set the worst state: a single Machine among five
  // Present, one Edited and one Reviewed gives Machine with {0, 0, 1, 1, 1, 5}.
  const Case cases[] = {
      {"all present",
       {S::Present, S::Present, S::Present, S::Present, S::Present, S::Present, S::Present,
        S::Present},
       S::Present,
       {0, 0, 0, 0, 0, 8}},
      {"one missing is the badge",
       {S::Present, S::Reviewed, S::Machine, S::Stale, S::Edited, S::Missing, S::Present,
        S::Present},
       S::Missing,
       {1, 1, 1, 1, 1, 3}},
      {"machine is worse than edited and reviewed",
       {S::Reviewed, S::Edited, S::Machine, S::Present, S::Present, S::Present, S::Present,
        S::Present},
       S::Machine,
       {0, 0, 1, 1, 1, 5}},
      {"edited is worse than reviewed",
       {S::Reviewed, S::Edited, S::Present, S::Present, S::Present, S::Present, S::Present,
        S::Present},
       S::Edited,
       {0, 0, 0, 1, 1, 6}},
  };
  for (const Case& c : cases) {
    const LanguageSummary s = summarize(c.states);
    EXPECT_EQ(s.Worst, c.worst) << c.name;
    EXPECT_EQ(s.Counts, c.counts) << c.name;
  }
}

TEST(StateName, NamesEveryState) {
  std::set<std::string_view> names;
  // Collecting into a set makes two states with the same name show up as a missing element; it
  // does not check the order of the states.
  for (const FieldState s : kStatesWorstFirst)
    names.insert(stateName(s));
  EXPECT_EQ(names, (std::set<std::string_view>{"missing", "stale", "machine", "edited", "reviewed",
                                               "present"}));
}

}  // namespace
}  // namespace translationJobsService
