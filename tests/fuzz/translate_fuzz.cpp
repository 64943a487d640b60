// libFuzzer target for reading machine translations: the Responses API answer, the cutting of
// each field's text out of the model's output between its tags, and GetStringInBetween.
//
// Input: the model's output text. Its lines also serve as the start marker, the end marker and
// the text of GetStringInBetween, as the eight texts and the language of a prompt, and as the
// output texts of an answer built here.
//
// Invariants: GetStringInBetween finds the text after the first start marker up to the first
// end marker after it, which the text does not contain, and reports false exactly when one of
// them is missing; a translation takes each field's text as GetStringInBetween cuts it, fails
// when a tag pair is missing and leaves the fields that are not translated alone; a prompt
// built from texts that hold no tag, given back as the output, yields those texts; an answer's
// output is the output_text parts joined in order, and any status outside 2xx is a failure.

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <array>
#include <string>
#include <vector>

#include "app/service/productDescriptionService/product_description_service.hpp"
#include "app/service/productDescriptionService/translate.hpp"
#include "app/utils/responseErrors/response_errors.hpp"
#include "tests/fuzz/fuzz_support.hpp"

namespace {

using fuzz::require;
using model::ProductDescription;
using productDescriptionService::GetStringInBetween;

struct Field {
  const char* tag;
  std::string ProductDescription::*member;
};

// The translated fields and their tags, as the prompt names them.
constexpr std::array<Field, 8> kFields = {{
    {"translation_of_product_description", &ProductDescription::Description},
    {"translation_of_product_short_description", &ProductDescription::DescriptionShort},
    {"translation_of_product_meta_description", &ProductDescription::MetaDescription},
    {"translation_of_product_meta_title", &ProductDescription::MetaTitle},
    {"translation_of_product_name", &ProductDescription::Name},
    {"translation_of_display_text_available_now", &ProductDescription::AvailableNow},
    {"translation_of_display_text_available_later", &ProductDescription::AvailableLater},
    {"translation_of_product_usage", &ProductDescription::Usage},
}};

// RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t length = 1;
    unsigned min = 0;
    unsigned cp = c;
    if (c >= 0xF0 && c <= 0xF4) {
      length = 4, min = 0x10000, cp = c & 0x07;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3, min = 0x800, cp = c & 0x0F;
    } else if (c >= 0xC2 && c <= 0xDF) {
      length = 2, min = 0x80, cp = c & 0x1F;
    } else if (c >= 0x80) {
      return false;
    }
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (next & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

void checkInBetween(std::string_view str, std::string_view start, std::string_view end) {
  const auto [found, text] = GetStringInBetween(str, start, end);
  const size_t from = str.find(start);
  const size_t to = from == std::string_view::npos ? from : str.find(end, from + start.size());
  require(found == (to != std::string_view::npos));
  if (!found) {
    require(text.empty());
    return;
  }
  require(str.substr(from + start.size(), text.size()) == text);
  require(from + start.size() + text.size() == to);
  if (!end.empty()) require(text.find(end) == std::string::npos);
}

ProductDescription source() {
  ProductDescription pd;
  pd.ProductID = 11;
  pd.ShopID = 2;
  pd.LangID = 3;
  pd.LinkRewrite = "link";
  pd.MetaKeywords = "keywords";
  pd.DeliveryInStock = "in stock";
  pd.DeliveryOutStock = "out of stock";
  for (const Field& f : kFields)
    pd.*f.member = std::string("original ") + f.tag;
  return pd;
}

void checkApply(std::string_view output) {
  const ProductDescription before = source();
  const auto applied = productDescriptionService::applyTranslation(output, before);
  bool complete = true;
  for (const Field& f : kFields) {
    const std::string tag(f.tag);
    const auto [found, text] = GetStringInBetween(output, "<" + tag + ">", "</" + tag + ">");
    complete = complete && found;
    if (applied) require((*applied).*f.member == text);
  }
  require(applied.ok() == complete);
  if (!applied) {
    require(applied.error().is(responseErrors::ErrOpenAIBadOutput));
    return;
  }
  require(applied->ProductID == before.ProductID && applied->ShopID == before.ShopID &&
          applied->LangID == before.LangID && applied->LinkRewrite == before.LinkRewrite &&
          applied->MetaKeywords == before.MetaKeywords &&
          applied->DeliveryInStock == before.DeliveryInStock &&
          applied->DeliveryOutStock == before.DeliveryOutStock);
}

void checkPromptRoundTrip(const std::vector<std::string_view>& lines) {
  ProductDescription asked;
  for (size_t i = 0; i < kFields.size(); ++i) {
    asked.*kFields[i].member = i < lines.size() ? std::string(lines[i]) : std::string();
  }
  const std::string iso = lines.size() > kFields.size() ? std::string(lines[kFields.size()]) : "pl";
  for (const Field& f : kFields) {
    if ((asked.*f.member).find("translation_of_") != std::string::npos) return;
  }
  if (iso.find("translation_of_") != std::string::npos) return;
  const std::string prompt = productDescriptionService::buildTranslationPrompt(iso, asked);
  const auto back = productDescriptionService::applyTranslation(prompt, ProductDescription{});
  require(back.ok());
  for (const Field& f : kFields)
    require(back.value().*f.member == asked.*f.member);
}

void checkAnswer(std::string_view body, const std::vector<std::string_view>& lines) {
  const auto raw = productDescriptionService::readResponseOutput(200, body);
  if (!raw) require(raw.error().is(responseErrors::ErrOpenAIResponseFail));
  for (const long status : {199L, 300L, 404L, 500L}) {
    const auto refused = productDescriptionService::readResponseOutput(status, body);
    require(!refused.ok() && refused.error().is(responseErrors::ErrOpenAIResponseFail));
  }

  // The lines as output_text parts, two to an item, between parts and items that carry none.
  boost::json::array output;
  output.push_back(boost::json::object{{"type", "reasoning"}, {"summary", boost::json::array{}}});
  std::string expected;
  for (size_t i = 0; i < lines.size(); i += 2) {
    boost::json::array content;
    for (size_t j = i; j < i + 2 && j < lines.size(); ++j) {
      content.push_back(boost::json::object{
          {"type", "output_text"}, {"text", lines[j]}, {"annotations", boost::json::array{}}});
      content.push_back(boost::json::object{{"type", "refusal"}, {"refusal", "no"}});
      expected.append(lines[j]);
    }
    output.push_back(boost::json::object{
        {"type", "message"}, {"role", "assistant"}, {"content", std::move(content)}});
  }
  const boost::json::object answer{
      {"id", "resp_1"}, {"object", "response"}, {"status", "completed"}, {"output", output}};
  const auto read =
      productDescriptionService::readResponseOutput(200, boost::json::serialize(answer));
  require(read.ok() && *read == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::asText(data, size);
  const std::vector<std::string_view> lines = fuzz::split(input, '\n');
  checkApply(input);
  if (lines.size() >= 3) {
    const std::string_view str = input.substr(lines[0].size() + lines[1].size() + 2);
    checkInBetween(str, lines[0], lines[1]);
  }
  checkInBetween(input, "<b>", "</b>");
  checkPromptRoundTrip(lines);
  // Texts that are not UTF-8 cannot travel in a JSON answer.
  if (isUtf8(input)) checkAnswer(input, lines);
  return 0;
}
