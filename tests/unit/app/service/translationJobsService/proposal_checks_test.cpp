/*
 * Checks the path of a machine translation from prompt to verdict: buildFieldsPrompt asks for
 * chosen fields inside named tags, readFieldsOutput takes the texts back out of the answer, and
 * checkProposal compares each with its source by markup and length. The markup comparison is
 * described by markupSkeleton, which reduces a text to its tags and addresses. A refusal reason is
 * plain text that can go into the next prompt, so the wording expected in the checks appears again
 * in the prompt tests.
 */
#include "app/service/translationJobsService/proposal_checks.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/service/productDescriptionService/translate.hpp"

namespace translationJobsService {
namespace {

using productDescriptionService::MarkupPolicy;
using Entries = std::vector<std::string>;

// A skeleton lists start and end tags in document order and drops the text between them. A start
// tag keeps its href and src, with references decoded and the value in double quotes, so spelling
// differences vanish. For example, a bold word within a paragraph gives four entries: p, b, end of
// b, end of p.
TEST(MarkupSkeleton, KeepsElementsAndAddressesInOrderAndNothingElse) {
  struct Case {
    const char* name;
    const char* html;
    Entries skeleton;
  };
  // The poster of the video case is absent from its wanted entry, as are class, title and alt
  // elsewhere. In the case that is not well-formed, br is still open when the end of p arrives, so
  // the list stops after p and br and the second paragraph is never reached. An element left open
  // gets no end entry.
  const Case cases[] = {
      {"nested elements", "<p>Warm <b>soft</b> socks</p>", {"<p>", "<b>", "</b>", "</p>"}},
      {"only href and src, decoded",
       R"(<a class="x" href="/a?x=1&amp;y=2" title="t">go</a><img alt="a" src='i.png'/>)",
       {R"(<a href="/a?x=1&y=2">)", "</a>", R"(<img src="i.png">)", "</img>"}},
      {"both addresses of one element in order",
       R"(<video src="v.mp4" poster="p.png"><source src="v.webm"/></video>)",
       {R"(<video src="v.mp4">)", R"(<source src="v.webm">)", "</source>", "</video>"}},
      {"names lower-cased",
       R"(<P><A HREF="x">y</A></P>)",
       {"<p>", R"(<a href="x">)", "</a>", "</p>"}},
      {"comments, CDATA and instructions left out",
       "<p><!-- note --><![CDATA[raw]]><?pi x?></p>",
       {"<p>", "</p>"}},
      {"top-level text around elements", "a <i>b</i> c", {"<i>", "</i>"}},
      {"plain text", "just text", {}},
      {"empty", "", {}},
      {"not well-formed: what precedes the fault", "<p>a<br>b</p><p>c</p>", {"<p>", "<br>"}},
      {"unclosed at the end", "<ul><li>one", {"<ul>", "<li>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(markupSkeleton(c.html), c.skeleton);
  }
}

TEST(MarkupSkeleton, ASelfClosingElementIsItsStartAndEnd) {
  // Both spellings give p, br, end of br, end of p, so a translation that swaps one for the other
  // shows no difference in its skeleton.
  EXPECT_EQ(markupSkeleton("<p>a<br/>b</p>"), markupSkeleton("<p>a<br></br>b</p>"));
}

// The default policy; the frame test below expects an iframe to be refused under it.
const MarkupPolicy kNoFrames{};

// The first difference between the two skeletons decides the wording. Two start tags that differ
// read as "became"; a source start tag where the proposal has an end tag, or nothing more, reads
// as "is missing"; the reverse reads as "was added". Dropping b from a paragraph sets b against
// the end of p, hence "is missing".
TEST(CheckProposal, NamesWhyAProposalMayNotReplaceTheTarget) {
  struct Case {
    const char* name;
    const char* field;
    const char* source;
    std::string proposal;
    // Zero means no limit. The count is in characters, not bytes, and includes the tags: a
    // four-letter word in a paragraph is 3 + 4 + 4 = 11, one over a limit of 10.
    std::size_t maxChars;
    // No value means the proposal may replace the target. When markup and length both fail, the
    // two reasons are joined by a semicolon, markup first.
    std::optional<std::string> reason;
  };
  // Columns count from 1 and point at the start of the tag at fault: after a three-character p tag
  // and one letter, a wrong end tag stands at column 5. Markup rules hold for the description and
  // usage fields, where even an empty text is refused for having no element; name, meta_title and
  // the like take tags or stray signs as ordinary text.
  const Case cases[] = {
      {"text changed, markup kept", "description",
       R"(<p>Warm <b>soft</b> <a href="/care">care</a></p>)",
       R"(<p>Ciepłe <b>miękkie</b> <a href="/care">pielęgnacja</a></p>)", 0, std::nullopt},
      {"other attributes may change", "usage", R"(<p class="a" title="Care">x</p>)",
       R"(<p class="b" title="Pflege">y</p>)", 0, std::nullopt},
      {"the same address written with another reference", "description",
       R"(<a href="?a=1&amp;b=2">x</a>)", R"(<a href="?a=1&#38;b=2">y</a>)", 0, std::nullopt},
      {"changed tag", "description", "<p><b>x</b></p>", "<p><i>x</i></p>", 0,
       "the markup differs from the source: <b> became <i>"},
      {"changed href", "description_short", R"(<p><a href="x">a</a></p>)",
       R"(<p><a href="y">b</a></p>)", 0,
       R"(the markup differs from the source: <a href="x"> became <a href="y">)"},
      {"changed src", "usage", R"(<p><img src="a.png" alt="A"/></p>)",
       R"(<p><img src="b.png" alt="B"/></p>)", 0,
       R"(the markup differs from the source: <img src="a.png"> became <img src="b.png">)"},
      {"dropped element inside", "description", "<p>a <b>b</b> c</p>", "<p>a b c</p>", 0,
       "the markup differs from the source: <b> is missing"},
      {"dropped element at the end", "description", "<p>a</p><p>b</p>", "<p>a b</p>", 0,
       "the markup differs from the source: <p> is missing"},
      {"added element", "description", "<p>a</p>", "<p><em>a</em></p>", 0,
       "the markup differs from the source: <em> was added"},
      {"added href", "description", "<p><a>a</a></p>", R"(<p><a href="x">a</a></p>)", 0,
       R"(the markup differs from the source: <a> became <a href="x">)"},
      {"not well-formed", "description", "<p>a</p>", "<p>a</b>", 0,
       "the markup is not accepted: end tag does not match the open element at line 1, column 5"},
      {"refused by the save's safety check", "description", "<p>a</p>",
       R"html(<p onclick="x()">a</p>)html", 0,
       "the markup is not accepted: event-handler attribute onclick at line 1, column 1"},
      {"markup field without markup", "usage", "Wash cold", "Kalt waschen", 0,
       "the markup is not accepted: no element"},
      {"empty markup field", "description", "<p>a</p>", "", 0,
       "the markup is not accepted: no element"},
      // A source that the markup check would refuse is compared as far as it reads.
      {"source not well-formed, proposal begins alike", "description", "<p>a<br>b</p>",
       "<p>x<br/>y</p>", 0, std::nullopt},
      {"source not well-formed, proposal differs", "description", "<p>a<br>b</p>",
       "<div>x<br/>y</div>", 0, "the markup differs from the source: <p> became <div>"},
      {"non-markup field with tags", "name", "Socks", "<b>Socken</b>", 0, std::nullopt},
      {"non-markup field that is no markup", "meta_title", "a < b & c", "a < b & c", 0,
       std::nullopt},
      {"empty non-markup field", "available_later", "", "", 0, std::nullopt},
      // "żółw" is four characters in seven bytes.
      {"at the limit in characters, past it in bytes", "name", "turtle", "żółw", 4, std::nullopt},
      {"over-long by characters", "name", "turtles", "żółwie", 5,
       "the text is 6 characters long; the field holds at most 5"},
      {"markup field over-long", "description", "<p>abc</p>", "<p>żółw</p>", 10,
       "the text is 11 characters long; the field holds at most 10"},
      {"no limit", "meta_description", "x", std::string(5000, 'y'), 0, std::nullopt},
      {"markup and length both at fault", "usage", "<p>a</p>", "<p>aaaa</p><i>b</i>", 12,
       "the markup differs from the source: <i> was added; the text is 19 characters long; the "
       "field holds at most 12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(checkProposal(c.field, c.source, c.proposal, c.maxChars, kNoFrames), c.reason);
  }
}

// Source and proposal are the same string, so comparing them can find nothing and the policy alone
// decides the result.
TEST(CheckProposal, AppliesTheSavesFramePolicy) {
  const std::string video = R"(<p><iframe src="https://video.example/embed/1"></iframe></p>)";
  EXPECT_EQ(checkProposal("description", video, video, 0, MarkupPolicy{{"video.example"}}),
            std::nullopt);
  EXPECT_EQ(checkProposal("description", video, video, 0, kNoFrames),
            "the markup is not accepted: <iframe> element at line 1, column 4");
}

TEST(CheckProposal, ShowsALongAddressCutShort) {
  // 21 characters plus 300. The proposal's address differs only by one more letter at its very
  // end, so quoting both in full would take more than 640 characters.
  const std::string longAddress = "https://shop.example/" + std::string(300, 'a');
  const auto reason = checkProposal("description", R"(<a href=")" + longAddress + R"(">x</a>)",
                                    R"(<a href=")" + longAddress + R"(b">x</a>)", 0, kNoFrames);
  ASSERT_TRUE(reason.has_value());
  // The shortened reason must still name the element and the beginning of its address.
  EXPECT_TRUE(reason->starts_with(R"(the markup differs from the source: <a href="https://shop)"));
  EXPECT_LT(reason->size(), 250u);
  // The proposal's address contains the source's, so this one search proves that neither is quoted
  // whole.
  EXPECT_EQ(reason->find(longAddress), std::string::npos);
}

// Fills every field named in kAllFields, and also the link and the keywords, which that list
// leaves out.
model::ProductDescription sampleSource() {
  model::ProductDescription p;
  p.ProductID = 7;
  // The character reference has to survive undecoded: the read-back test at the end compares this
  // whole string.
  p.Description = "<p>Warm &amp; soft</p>";
  p.DescriptionShort = "<p>Short</p>";
  p.LinkRewrite = "wool-socks";
  p.MetaDescription = "Meta";
  p.MetaKeywords = "socks,wool";
  p.MetaTitle = "Title";
  p.Name = "Wool socks";
  p.AvailableNow = "In stock";
  p.AvailableLater = "Back soon";
  p.Usage = "<ul><li>Wash cold</li></ul>";
  return p;
}

const std::vector<std::string> kAllFields = {
    "description", "description_short", "meta_description", "meta_title",
    "name",        "available_now",     "available_later",  "usage"};

// Ties the two prompt builders together: a wording changed in one but not in the other fails here.
TEST(BuildFieldsPrompt, AllFieldsGiveTheOneProductPrompt) {
  const auto source = sampleSource();
  EXPECT_EQ(buildFieldsPrompt("pl", source, kAllFields),
            productDescriptionService::buildTranslationPrompt("pl", source));
  // The order asked in does not matter: the prompt's order does.
  const std::vector<std::string> reversed(kAllFields.rbegin(), kAllFields.rend());
  EXPECT_EQ(buildFieldsPrompt("pl", source, reversed),
            productDescriptionService::buildTranslationPrompt("pl", source));
}

// The language code is written into this text and the reminder, so a test that uses them has to
// ask for "de".
constexpr const char* kOpening =
    "Translate to de without changing the html structure. You must only translate text visible "
    "on website.\n\n\n";
// Stands between two fields only: a prompt for one field has none, and none follows the last
// field.
constexpr const char* kReminder =
    "\nRemember: translate to de without changing the html structure. You must only translate "
    "text visible on website.\n";

// A prompt is the opening, then each field in its tags, with the reminder between fields. The note
// on an earlier refusal comes straight after its own field and before the reminder, so it cannot
// be taken to concern the next one. With a reason for name, and usage asked as well, the order is
// opening, name, note, reminder, usage.
TEST(BuildFieldsPrompt, AsksOnlyForTheChosenFieldsWithTheirReasons) {
  const std::string nameTag =
      "<translation_of_product_name>Wool socks</translation_of_product_name>";
  const std::string usageTag =
      "<translation_of_product_usage><ul><li>Wash cold</li></ul></translation_of_product_usage>";
  // The same wording that checkProposal gives for a text over its limit.
  const std::string tooLong = "the text is 300 characters long; the field holds at most 255";
  const std::string tooLongNote =
      "\nYour previous translation of this text was refused: " + tooLong +
      ". Translate it again and keep its markup exactly as it is.";
  const std::string changedTag = "the markup differs from the source: <li> became <p>";
  const std::string changedTagNote =
      "\nYour previous translation of this text was refused: " + changedTag +
      ". Translate it again and keep its markup exactly as it is.";
  struct Case {
    const char* name;
    std::vector<std::string> fields;
    // Keyed by field name; a reason whose field is not asked for must leave no trace in the
    // prompt.
    FieldTexts reasons;
    std::string prompt;
  };
  // With no fields the prompt is an empty string, without even the opening. The order in which the
  // fields are passed does not show in the result.
  const Case cases[] = {
      {"one field", {"usage"}, {}, kOpening + usageTag},
      {"two fields in prompt order",
       {"usage", "name"},
       {},
       kOpening + nameTag + kReminder + usageTag},
      {"unknown and read-only names ignored",
       {"name", "link_rewrite", "colour"},
       {},
       kOpening + nameTag},
      {"a reason after its field", {"name"}, {{"name", tooLong}}, kOpening + nameTag + tooLongNote},
      {"a reason before the next field's reminder",
       {"name", "usage"},
       {{"name", tooLong}},
       kOpening + nameTag + tooLongNote + kReminder + usageTag},
      {"reasons of two fields",
       {"name", "usage"},
       {{"name", tooLong}, {"usage", changedTag}},
       kOpening + nameTag + tooLongNote + kReminder + usageTag + changedTagNote},
      {"a reason of a field not asked for is left out",
       {"usage"},
       {{"name", tooLong}},
       kOpening + usageTag},
      {"no fields", {}, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(buildFieldsPrompt("de", sampleSource(), c.fields, c.reasons), c.prompt);
  }
}

// Each asked field is looked up by its own tag pair, so chatter around the pairs and other fields'
// texts are ignored. The text between the tags is taken as it stands, inner markup included.
TEST(ReadFieldsOutput, TakesTheTextBetweenEachAskedFieldsTags) {
  struct Case {
    const char* name;
    std::string output;
    std::vector<std::string> fields;
    // A missing key and an empty text mean different things: the first says the answer held no
    // complete tag pair for the field, the second that the pair was there with nothing in it.
    FieldTexts texts;
  };
  const Case cases[] = {
      {"texts amid chatter",
       "Sure!\n<translation_of_product_name>Wollsocken</translation_of_product_name>\n"
       "<translation_of_product_usage><ul><li>Kalt</li></ul></translation_of_product_usage> Done.",
       {"name", "usage"},
       {{"name", "Wollsocken"}, {"usage", "<ul><li>Kalt</li></ul>"}}},
      {"a field not asked for is left out",
       "<translation_of_product_name>A</translation_of_product_name>"
       "<translation_of_product_meta_title>B</translation_of_product_meta_title>",
       {"meta_title"},
       {{"meta_title", "B"}}},
      {"a missing or unclosed tag pair is absent",
       "<translation_of_product_name>A</translation_of_product_name>"
       "<translation_of_product_usage><p>B</p>",
       {"name", "usage", "description"},
       {{"name", "A"}}},
      {"an empty text is present",
       "<translation_of_product_name></translation_of_product_name>",
       {"name"},
       {{"name", ""}}},
      {"the first pair counts",
       "<translation_of_product_name>A</translation_of_product_name>"
       "<translation_of_product_name>B</translation_of_product_name>",
       {"name"},
       {{"name", "A"}}},
      {"unknown names ignored", "<colour>red</colour>", {"colour", "link_rewrite"}, {}},
      {"empty output", "", {"name"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readFieldsOutput(c.output, c.fields), c.texts);
  }
}

TEST(ReadFieldsOutput, ReadsBackWhatThePromptAskedFor) {
  // A model that answers with the texts unchanged gives the source's texts.
  const auto source = sampleSource();
  const std::vector<std::string> fields = {"description", "meta_title"};
  // The prompt itself serves as the answer, since it holds each source text in the very tags the
  // reader looks for. This also shows that the opening and the reminder fall outside those tags.
  const auto texts = readFieldsOutput(buildFieldsPrompt("pl", source, fields), fields);
  // The outer parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(texts, (FieldTexts{{"description", source.Description}, {"meta_title", "Title"}}));
}

}  // namespace
}  // namespace translationJobsService
