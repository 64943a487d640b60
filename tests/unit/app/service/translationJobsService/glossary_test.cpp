/*
 * Tests the glossary from matching to warnings. foldCase and containsTerm decide whether a term
 * occurs in a text, visibleText strips markup so that only readable words count, and entriesIn
 * picks the entries that apply to a source. On top of these rules, glossaryBlock writes the
 * entries into a prompt and checkGlossary reports those a proposal did not honour. The last tests
 * cover the validation of entries, which also trims them in place.
 */
#include "app/service/translationJobsService/glossary.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/service/translationJobsService/glossary_service.hpp"
#include "app/service/translationJobsService/proposal_checks.hpp"
#include "app/utils/responseErrors/response_errors.hpp"

namespace translationJobsService {
namespace {

GlossaryEntry entry(std::uint64_t id, std::string term, std::string translation,
                    bool caseSensitive = false) {
  GlossaryEntry e;
  e.ID = id;
  e.Term = std::move(term);
  // Must come before the move below, because translation may no longer hold its text afterwards.
  // An empty translation is how these tests ask for a term that stays as it is.
  e.DoNotTranslate = translation.empty();
  e.Translation = std::move(translation);
  e.CaseSensitive = caseSensitive;
  return e;
}

// Keeps the order of the entries, so comparisons made through it also check the order in which
// they were returned.
std::vector<std::string> termsOf(const std::vector<GlossaryEntry>& entries) {
  std::vector<std::string> out;
  out.reserve(entries.size());
  for (const GlossaryEntry& e : entries)
    out.push_back(e.Term);
  return out;
}

TEST(FoldCase, LowersLettersOfLatinAndCyrillicScriptsKeepingEveryOffset) {
  struct Case {
    const char* text;
    const char* folded;
  };
  // The sign × sits among the accented capitals in Unicode, where a plain shift to lower case
  // would turn it into ÷; it has to stay. Letters without case and scripts without capitals pass
  // through unchanged.
  const Case cases[] = {
      {"ASCII Mug", "ascii mug"},
      {"ŻÓŁW ĄĆĘŃŚŹ", "żółw ąćęńśź"},
      {"ÄÖÜ straße", "äöü straße"},
      {"ČŘŠŽ Ÿ", "čřšž ÿ"},
      {"МОСКВА Ёж", "москва ёж"},
      // The dotted capital I lower-cases to one byte less: it stays, so offsets hold.
      {"İstanbul ×", "İstanbul ×"},
      {"日本 123 !?", "日本 123 !?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string folded = foldCase(c.text);
    EXPECT_EQ(folded, c.folded);
    // Equal byte length is what lets a position found in the folded text be used in the original.
    EXPECT_EQ(folded.size(), std::string(c.text).size());
  }
}

TEST(ContainsTerm, MatchesWholeWordsWithTheEntrysCaseRule) {
  struct Case {
    const char* name;
    const char* text;
    const char* term;
    bool caseSensitive;
    bool found;
  };
  // A boundary is needed only at an end of the term that is a letter or digit. "C++" ends in a
  // symbol, so the 2 in "C++20" does not matter, while ".NET" ends in a letter and fails before
  // the "w" of ".NETwork". A failed occurrence does not end the search: in "xBrevando Brevando"
  // the second one matches. An empty term is never found.
  const Case cases[] = {
      {"a word", "The Brevando mug", "Brevando", false, true},
      {"at start and end", "Brevando", "Brevando", false, true},
      {"inside a longer word", "Brevandoland mug", "Brevando", false, false},
      {"after a letter", "superBrevando", "Brevando", false, false},
      {"after a digit", "9Brevando", "Brevando", false, false},
      {"before punctuation", "Try Brevando!", "Brevando", false, true},
      {"between quotes and dashes", "\"Brevando\"-mug", "Brevando", false, true},
      {"either case without the rule", "the BREVANDO mug", "brevando", false, true},
      {"case kept with the rule", "the BREVANDO mug", "Brevando", true, false},
      {"same case with the rule", "the Brevando mug", "Brevando", true, true},
      {"Polish capitals fold", "ŻÓŁW w ogrodzie", "żółw", false, true},
      {"Polish capitals kept with the rule", "ŻÓŁW w ogrodzie", "żółw", true, false},
      {"a Polish letter ends the word", "żółwie", "żółw", false, false},
      {"a Polish letter before it", "ążółw", "żółw", false, false},
      {"diacritics are letters of their own", "zolw", "żółw", false, false},
      {"several words", "a steering wheel cover", "steering wheel", false, true},
      {"a term ending in a symbol needs no boundary there", "C++20 code", "C++", false, true},
      {"a term starting with a symbol", "use .NETwork", ".NET", false, false},
      {"a no-break space is a boundary", "Mug\u00a0Brevando\u00a0X", "Brevando", false, true},
      {"a later occurrence stands when the first is inside a word", "xBrevando Brevando",
       "Brevando", false, true},
      {"empty term", "anything", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(containsTerm(c.text, c.term, c.caseSensitive), c.found);
  }
}

TEST(VisibleText, ReadsMarkupAsItsTextOnly) {
  struct Case {
    const char* name;
    const char* html;
    bool markup;
    const char* visible;
  };
  // Each tag or comment becomes one space, so words on its two sides do not join: the end of
  // "mug</b></p>" gives two spaces. Numeric references are decoded in decimal and hex, with x in
  // either case, so &#380;&#xF3;&#X142;w reads "żółw". With markup off, the text is returned
  // untouched, tags and references included.
  const Case cases[] = {
      {"tags become spaces", "<p>A <b>mug</b></p>", true, " A  mug  "},
      {"attributes are not text", R"(<a href="/mug" title="Brevando">x</a>)", true, " x "},
      {"quoted '>' inside an attribute", R"(<img alt="a > b" src="m.png">after)", true, " after"},
      {"references decoded", "<p>Tom &amp; Jerry&nbsp;</p>", true, " Tom & Jerry\u00a0 "},
      {"numeric references", "<p>&#380;&#xF3;&#X142;w</p>", true, " żółw "},
      {"other named references end a word", "<p>a&shy;b</p>", true, " a b "},
      {"an '&' that starts no reference stays", "<p>Tom & Jerry; x &;</p>", true,
       " Tom & Jerry; x &; "},
      {"comments are not text", "<p><!-- Brevando -->x</p>", true, "  x "},
      {"a lone '<' is text", "<p>1 < 2</p>", true, " 1 < 2 "},
      {"plain fields as they are", "<b>not markup</b> &amp;", false, "<b>not markup</b> &amp;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(visibleText(c.html, c.markup), c.visible);
  }
}

TEST(EntriesIn, FindsTheEntriesOfATextAndLetsTheLongestOverlappingTermWin) {
  const std::vector<GlossaryEntry> glossary = {
      entry(1, "wheel", "koło"),
      entry(2, "steering wheel", "kierownica"),
      entry(3, "Brevando", "", true),
      entry(4, "mug", "kubek"),
  };
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> terms;
  };
  // Results follow the order of the glossary, not of the text: "wheel" is listed before "steering
  // wheel" although it occurs later. The "wheel" inside "steering wheel" is covered by the longer
  // term, so "wheel" is returned only when it also stands elsewhere.
  const Case cases[] = {
      {"none", "a plain cup", {}},
      {"the shorter term inside the longer one only", "a steering wheel cover", {"steering wheel"}},
      {"the shorter term also on its own",
       "a steering wheel and a spare wheel",
       {"wheel", "steering wheel"}},
      {"case-sensitive entry in another case", "BREVANDO mug", {"mug"}},
      {"case-sensitive entry as written", "Brevando MUG", {"Brevando", "mug"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(termsOf(entriesIn(glossary, c.text)), c.terms);
  }
}

TEST(GlossaryBlock, ListsTranslationsAndTermsThatStay) {
  // No entries give an empty string, without even the heading, so a prompt does not announce an
  // empty glossary.
  EXPECT_EQ(glossaryBlock({}), "");
  EXPECT_EQ(glossaryBlock({entry(1, "mug", "kubek"), entry(2, "Brevando", "")}),
            "Glossary:\n\"mug\" \u2192 \"kubek\"\n\"Brevando\" must stay \"Brevando\"");
}

TEST(CheckGlossary, FlagsEntriesWhoseTranslationTheProposalLacks) {
  const std::vector<GlossaryEntry> glossary = {
      entry(1, "mug", "kubek"),
      entry(2, "Brevando", "", true),
      entry(3, "steering wheel", "kierownica"),
      entry(4, "wheel", "koło"),
      entry(5, "blue", "niebieski", true),
  };
  struct Case {
    const char* name;
    const char* source;
    const char* proposal;
    bool markup;
    std::vector<std::string> broken;  // terms
  };
  // Only entries found in the source are checked. For "steering wheel" translated as "koło", the
  // longer term alone applies, so the translation of "wheel" does not help. The entry's case rule
  // holds for the translation too: "Niebieski" breaks the case-sensitive "blue", while "Kubek"
  // satisfies "mug". Whole words are required, so "kubekowy" does not count as "kubek". With
  // markup on, both sides are reduced to their visible text first.
  const Case cases[] = {
      {"all honoured", "Brevando mug", "Kubek Brevando", false, {}},
      {"translation missing", "Brevando mug", "Filiżanka Brevando", false, {"mug"}},
      {"term that stays translated away", "Brevando mug", "kubek Brewando", false, {"Brevando"}},
      {"term that stays in another case", "Brevando mug", "kubek BREVANDO", false, {"Brevando"}},
      {"translation only inside a longer word", "a mug", "kubekowy", false, {"mug"}},
      {"a term absent from the source asks nothing", "a cup", "filiżanka", false, {}},
      {"the longer term decides", "steering wheel", "kierownica", false, {}},
      {"the longer term broken", "steering wheel", "koło", false, {"steering wheel"}},
      {"case-sensitive translation in another case",
       "blue mug",
       "Niebieski kubek",
       false,
       {"blue"}},
      {"markup: a term in an attribute of the source asks nothing",
       R"(<p><a href="/mug">link</a></p>)",
       R"(<p><a href="/mug">link</a></p>)",
       true,
       {}},
      {"markup: a translation only in an attribute of the proposal",
       "<p>a mug</p>",
       R"(<p title="kubek">a cup</p>)",
       true,
       {"mug"}},
      {"markup: the translation in the text",
       "<p>a <b>mug</b></p>",
       "<p><b>kubek</b></p>",
       true,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> broken;
    for (const GlossaryFinding& f : checkGlossary(glossary, c.source, c.proposal, c.markup))
      broken.push_back(f.Term);
    EXPECT_EQ(broken, c.broken);
  }
}

TEST(CheckGlossary, AFindingNamesTheTermAndWhatItMustBecome) {
  // For a term that stays, the expected text is the term itself, so a reader of the warnings needs
  // no separate case for it.
  const auto findings = checkGlossary({entry(1, "mug", "kubek"), entry(2, "Brevando", "")},
                                      "Brevando mug", "Filiżanka", false);
  ASSERT_EQ(findings.size(), 2U);
  EXPECT_EQ(warningsJson(findings),
            R"([{"check":"glossary","term":"mug","expected":"kubek"},)"
            R"({"check":"glossary","term":"Brevando","expected":"Brevando"}])");
  // No findings give an empty string rather than an empty JSON array.
  EXPECT_EQ(warningsJson({}), "");
}

TEST(FieldsPrompt, CarriesTheGlossaryBlockAfterTheTexts) {
  model::ProductDescription source;
  source.Name = "Brevando mug #7";
  const std::string block = glossaryBlock({entry(1, "mug", "kubek")});
  // The same prompt without a glossary serves as the baseline, so the test holds whatever the
  // prompt's own wording is: the block may only be appended, after one blank line.
  const std::string plain = buildFieldsPrompt("pl", source, {"name"});
  const std::string with = buildFieldsPrompt("pl", source, {"name"}, {}, block);
  EXPECT_EQ(with, plain + "\n\n" + block);
}

TEST(ValidateGlossaryInput, RefusesBadEntriesWithTheirErrors) {
  const std::string longText(kMaxGlossaryTermChars + 1, 'a');
  // 200 two-byte letters: characters are counted, not bytes.
  std::string polish;
  for (std::size_t i = 0; i < kMaxGlossaryTermChars; ++i)
    polish += "ż";
  struct Case {
    const char* name;
    GlossaryInput input;
    const platform::Error* error;  // nullptr: accepted
  };
  // The first flag marks a term that stays. It reverses the rule for the translation: without it a
  // translation is required, and a blank one counts as missing; with it any translation is
  // refused. Term and translation share the same length limit, and a line break inside a term is
  // refused although surrounding white space is trimmed.
  const Case cases[] = {
      {"a translated term", {1, 2, "mug", "kubek", false, false}, nullptr},
      {"a term that stays", {1, 2, "Brevando", "", true, true}, nullptr},
      {"200 Polish letters", {1, 2, polish, "x", false, false}, nullptr},
      {"empty term", {1, 2, "", "kubek", false, false}, &responseErrors::ErrGlossaryTerm},
      {"blank term", {1, 2, " \t ", "kubek", false, false}, &responseErrors::ErrGlossaryTerm},
      {"over-long term", {1, 2, longText, "x", false, false}, &responseErrors::ErrGlossaryTerm},
      {"term over two lines", {1, 2, "a\nb", "x", false, false}, &responseErrors::ErrGlossaryTerm},
      {"same languages", {2, 2, "mug", "kubek", false, false}, &responseErrors::ErrJobSameLanguage},
      {"translation missing",
       {1, 2, "mug", " ", false, false},
       &responseErrors::ErrGlossaryTranslation},
      {"translation over-long",
       {1, 2, "mug", longText, false, false},
       &responseErrors::ErrGlossaryTranslation},
      {"translation given for a term that stays",
       {1, 2, "Brevando", "Brewando", true, false},
       &responseErrors::ErrGlossaryTranslation},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Validation changes its argument, and the cases are const, so each one is checked on a copy.
    GlossaryInput input = c.input;
    const platform::Status st = validateGlossaryInput(input);
    if (c.error == nullptr) {
      EXPECT_TRUE(st);
    } else {
      ASSERT_FALSE(st);
      EXPECT_TRUE(st.error().is(*c.error));
    }
  }
}

TEST(ValidateGlossaryInput, TrimsTheTermAndTranslation) {
  // The trimmed texts are written back into the input, so a caller has to go on with this object
  // after the check and not with an earlier copy.
  GlossaryInput input{1, 2, "  mug \n", "\tkubek ", false, false};
  ASSERT_TRUE(validateGlossaryInput(input));
  EXPECT_EQ(input.Term, "mug");
  EXPECT_EQ(input.Translation, "kubek");
}

}  // namespace
}  // namespace translationJobsService
