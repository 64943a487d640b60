/*
 * Checks the steps of an AI translation of one product description on fixed strings; no test sends
 * a request. A prompt is built from the source texts, a request is built around it, the response
 * body is reduced to plain text, and that text is cut up by tag and put in place of the source's
 * texts. Prompt and answer share the same eight tag names, so both sides have to change together.
 * The parsing of the per-account limit and the joining of the endpoint address are checked as
 * well.
 */
#include "app/service/productDescriptionService/translate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "app/utils/responseErrors/response_errors.hpp"

namespace productDescriptionService {
namespace {

// Each text differs from the others, so that mixed-up fields show. The entity, the markup and the
// quotes prove that the prompt takes texts unescaped. LinkRewrite, MetaKeywords and the two
// delivery texts are not translated and serve to check that they are left alone.
model::ProductDescription sampleSource() {
  model::ProductDescription p;
  p.ProductID = 7;
  p.ShopID = 1;
  p.LangID = 1;
  p.Description = "<p>Warm &amp; soft</p>";
  p.DescriptionShort = "<p>Short</p>";
  p.LinkRewrite = "wool-socks";
  p.MetaDescription = "Meta \"quoted\"";
  p.MetaKeywords = "socks,wool";
  p.MetaTitle = "Title";
  p.Name = "Wool socks";
  p.AvailableNow = "In stock";
  p.AvailableLater = "Back soon";
  p.DeliveryInStock = "1-2 days";
  p.DeliveryOutStock = "2 weeks";
  p.Usage = "<ul><li>Wash cold</li></ul>";
  return p;
}

TEST(BuildTranslationPrompt, MatchesTheTemplateByteForByte) {
  // Equality of the whole string also proves what is left out: the keywords, the link text and the
  // delivery texts appear nowhere. The target language is named in the first line and again in the
  // reminder between every two blocks.
  const std::string expected =
      "Translate to pl without changing the html structure. You must only translate text visible "
      "on website.\n\n\n"
      "<translation_of_product_description><p>Warm &amp; soft</p>"
      "</translation_of_product_description>\n"
      "Remember: translate to pl without changing the html structure. You must only translate "
      "text visible on website.\n"
      "<translation_of_product_short_description><p>Short</p>"
      "</translation_of_product_short_description>\n"
      "Remember: translate to pl without changing the html structure. You must only translate "
      "text visible on website.\n"
      "<translation_of_product_meta_description>Meta \"quoted\""
      "</translation_of_product_meta_description>\n"
      "Remember: translate to pl without changing the html structure. You must only translate "
      "text visible on website.\n"
      "<translation_of_product_meta_title>Title</translation_of_product_meta_title>\n"
      "Remember: translate to pl without changing the html structure. You must only translate "
      "text visible on website.\n"
      "<translation_of_product_name>Wool socks</translation_of_product_name>\n"
      "Remember: translate to pl without changing the html structure. You must only translate "
      "text visible on website.\n"
      "<translation_of_display_text_available_now>In stock"
      "</translation_of_display_text_available_now>\n"
      "Remember: translate to pl without changing the html structure. You must only translate "
      "text visible on website.\n"
      "<translation_of_display_text_available_later>Back soon"
      "</translation_of_display_text_available_later>\n"
      "Remember: translate to pl without changing the html structure. You must only translate "
      "text visible on website.\n"
      "<translation_of_product_usage><ul><li>Wash cold</li></ul></translation_of_product_usage>";
  EXPECT_EQ(buildTranslationPrompt("pl", sampleSource()), expected);
}

TEST(BuildTranslationPrompt, EmptyTextsGiveEmptyTagPairsAndNoTrailingLineFeed) {
  const std::string prompt = buildTranslationPrompt("de", model::ProductDescription{});
  EXPECT_TRUE(prompt.starts_with("Translate to de without"));
  EXPECT_NE(prompt.find("\n\n\n<translation_of_product_description></translation_of_product_"
                        "description>\nRemember: translate to de without"),
            std::string::npos);
  EXPECT_TRUE(prompt.ends_with("<translation_of_product_usage></translation_of_product_usage>"));
  // Three line feeds follow the opening instruction. Eight blocks have seven gaps, each with one
  // line feed after the closing tag and one after the reminder: 3 + 14 = 17. An eighteenth would
  // mean one after the last block.
  EXPECT_EQ(std::count(prompt.begin(), prompt.end(), '\n'), 3 + 7 * 2);
}

// Builds a complete answer in which each tag pair holds its own tag name plus the suffix, so a
// text that lands in the wrong field is recognisable. The usage pair must stay last, since the
// test of a missing pair cuts the string at its closing tag.
std::string allTags(const std::string& suffix) {
  std::string out;
  for (const char* tag :
       {"translation_of_product_description", "translation_of_product_short_description",
        "translation_of_product_meta_description", "translation_of_product_meta_title",
        "translation_of_product_name", "translation_of_display_text_available_now",
        "translation_of_display_text_available_later", "translation_of_product_usage"}) {
    out += "<" + std::string(tag) + ">" + tag + suffix + "</" + tag + ">";
  }
  return out;
}

TEST(ApplyTranslation, ReplacesTheEightUpdatableTextsAndKeepsTheRest) {
  auto out = applyTranslation("Sure! " + allTags(" PL") + " Hope this helps.", sampleSource());
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->Description, "translation_of_product_description PL");
  EXPECT_EQ(out->DescriptionShort, "translation_of_product_short_description PL");
  EXPECT_EQ(out->MetaDescription, "translation_of_product_meta_description PL");
  EXPECT_EQ(out->MetaTitle, "translation_of_product_meta_title PL");
  EXPECT_EQ(out->Name, "translation_of_product_name PL");
  EXPECT_EQ(out->AvailableNow, "translation_of_display_text_available_now PL");
  EXPECT_EQ(out->AvailableLater, "translation_of_display_text_available_later PL");
  EXPECT_EQ(out->Usage, "translation_of_product_usage PL");
  // The source's key and its read-only texts stay.
  EXPECT_EQ(out->ProductID, 7u);
  // Still the source's language: applyTranslation is given no target language, so its result does
  // not carry one.
  EXPECT_EQ(out->LangID, 1u);
  EXPECT_EQ(out->LinkRewrite, "wool-socks");
  EXPECT_EQ(out->MetaKeywords, "socks,wool");
  EXPECT_EQ(out->DeliveryInStock, "1-2 days");
  EXPECT_EQ(out->DeliveryOutStock, "2 weeks");
}

TEST(ApplyTranslation, FirstPairWinsTextIsUntrimmedAndAMissingPairFails) {
  // The name pair stands twice here, first with " first " and then, from allTags, with its own tag
  // name. The earlier one must win, with its spaces kept.
  auto repeated = applyTranslation(
      "<translation_of_product_name> first </translation_of_product_name>" + allTags(""),
      sampleSource());
  ASSERT_TRUE(repeated.ok());
  EXPECT_EQ(repeated->Name, " first ");

  std::string missing = allTags("");
  // erase without a count removes everything from that position on. As the usage pair is last,
  // only its closing tag goes and the other seven pairs stay whole, so one unclosed tag is enough
  // to fail the entire answer.
  missing.erase(missing.find("</translation_of_product_usage>"));
  auto bad = applyTranslation(missing, sampleSource());
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(bad.error().is(responseErrors::ErrOpenAIBadOutput));

  EXPECT_TRUE(applyTranslation("", sampleSource()).error().is(responseErrors::ErrOpenAIBadOutput));
}

TEST(ReadResponseOutput, JoinsOutputTextPartsOfCompletedResponses) {
  struct Case {
    const char* name;
    long status;
    std::string body;
    bool ok;
    std::string text;
  };
  // In the second case the reasoning item and the refusal add nothing, and "a<x", ">b" and "c"
  // join to "a<x>bc" without a separator, so a tag split between parts becomes whole again.
  // Completed with no output is a success with empty text. The rate limited body would pass with
  // status 200, so the HTTP status alone must fail it.
  const Case cases[] = {
      {"one part", 200,
       R"({"id":"resp_1","object":"response","status":"completed","output":[{"type":"message",
          "id":"msg_1","role":"assistant","status":"completed","content":[{"type":"output_text",
          "text":"hello","annotations":[]}]}]})",
       true, "hello"},
      {"parts and items in order", 200,
       R"({"status":"completed","output":[{"type":"reasoning","id":"rs_1","summary":[]},
          {"type":"message","content":[{"type":"output_text","text":"a<x"},
          {"type":"refusal","refusal":"no"},{"type":"output_text","text":">b"}]},
          {"type":"message","content":[{"type":"output_text","text":"c"}]}]})",
       true, "a<x>bc"},
      {"no output", 200, R"({"status":"completed","output":[]})", true, ""},
      {"incomplete", 200,
       R"({"status":"incomplete","output":[{"type":"message","content":[{"type":"output_text","text":"x"}]}]})",
       false, ""},
      {"failed", 200, R"({"status":"failed","output":[]})", false, ""},
      {"no status", 200, R"({"output":[]})", false, ""},
      {"unauthorised", 401, R"({"error":{"message":"Incorrect API key provided"}})", false, ""},
      {"rate limited", 429, R"({"status":"completed","output":[]})", false, ""},
      {"server error", 500, "oops", false, ""},
      {"malformed body", 200, R"({"status":"completed","output":[)", false, ""},
      {"not an object", 200, R"(["completed"])", false, ""},
      {"output not a list", 200, R"({"status":"completed","output":"text"})", false, ""},
  };
  for (const Case& c : cases) {
    auto out = readResponseOutput(c.status, c.body);
    // Ends the test on a mismatch, since the branch below reads either the value or the error, and
    // only one of them exists.
    ASSERT_EQ(out.ok(), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(*out, c.text) << c.name;
    } else {
      EXPECT_TRUE(out.error().is(responseErrors::ErrOpenAIResponseFail)) << c.name;
    }
  }
}

TEST(ParseTranslationsPerAccount, TakesWholeNumbersFromOneOnly) {
  // The whole string has to be digits with a value of at least 1. The last entry is far above the
  // 64-bit maximum of about 1.8 * 10^19 and must be refused, not wrapped or cut to a maximum.
  const std::pair<const char*, std::optional<size_t>> cases[] = {
      {"1", 1},
      {"4", 4},
      {"100000", 100000},
      {"0", std::nullopt},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"+2", std::nullopt},
      {" 2", std::nullopt},
      {"2 ", std::nullopt},
      {"2x", std::nullopt},
      {"1.5", std::nullopt},
      {"99999999999999999999999", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(parseTranslationsPerAccount(text), want) << '"' << text << '"';
  }
}

TEST(ResponsesURL, AddsExactlyOneSlashBeforeResponses) {
  EXPECT_EQ(responsesURL("https://api.openai.com/v1/"), "https://api.openai.com/v1/responses");
  EXPECT_EQ(responsesURL("https://api.openai.com/v1"), "https://api.openai.com/v1/responses");
  EXPECT_EQ(responsesURL("http://127.0.0.1:9/base/v1"), "http://127.0.0.1:9/base/v1/responses");
}

// Returns the first header whose name matches exactly, case included. The marker for a missing
// header keeps it apart from one sent with an empty value.
std::string header(const platform::httpclient::Request& r, std::string_view name) {
  for (const auto& [k, v] : r.headers) {
    if (k == name) return v;
  }
  return "<absent>";
}

TEST(OpenAIClientRequest, CarriesTheModelThePromptAndTheConfiguredHeaders) {
  OpenAIConfig cfg;
  cfg.APIKey = "sk-test";
  cfg.BaseURL = "http://127.0.0.1:1/v1";
  cfg.OrgID = "org-1";
  cfg.ProjectID = "proj-1";
  // Quotes, a line feed and a two-byte letter must survive JSON encoding: the body is parsed below
  // and its input compared with this string.
  const std::string input = "Translate \"this\"\n<b>ż</b>";
  const auto r = OpenAIClient(cfg).buildRequest(input);
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.url, "http://127.0.0.1:1/v1/responses");
  EXPECT_EQ(header(r, "Authorization"), "Bearer sk-test");
  EXPECT_EQ(header(r, "Content-Type"), "application/json");
  EXPECT_EQ(header(r, "OpenAI-Organization"), "org-1");
  EXPECT_EQ(header(r, "OpenAI-Project"), "proj-1");
  const auto body = boost::json::parse(r.body).as_object();
  // Exactly model and input, so any further parameter added to the request fails here.
  EXPECT_EQ(body.size(), 2u);
  EXPECT_EQ(body.at("model").as_string(), "gpt-4.1-mini");
  EXPECT_EQ(body.at("input").as_string(), input);
  EXPECT_EQ(r.timeouts.connect, kOpenAIConnectTimeout);
  EXPECT_EQ(r.timeouts.total, kOpenAITotalTimeout);

  // With a default configuration the address falls back to the public endpoint, and the three
  // headers are left out altogether.
  const auto bare = OpenAIClient(OpenAIConfig{}).buildRequest("x");
  EXPECT_EQ(bare.url, "https://api.openai.com/v1/responses");
  EXPECT_EQ(header(bare, "Authorization"), "<absent>");
  EXPECT_EQ(header(bare, "OpenAI-Organization"), "<absent>");
  EXPECT_EQ(header(bare, "OpenAI-Project"), "<absent>");
}

}  // namespace
}  // namespace productDescriptionService
