/*
 * Machine-translates a stored product description by putting its texts into one prompt for
 * OpenAI's Responses API and cutting the translations back out of the answer. Each text travels
 * between a start and an end tag, and the same tags locate its translation, so the prompt builder
 * and the output reader must walk the same field table. TranslateProductDescription drives the
 * path: account slot, source row, target language, prompt, request, answer check, field
 * replacement. The first step that fails ends it with that step's error. Helpers along the way
 * turn configuration text into client settings and the per-account cap.
 */
#include "app/service/productDescriptionService/translate.hpp"

#include <charconv>

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "app/config/config.hpp"
#include "app/db/db.hpp"
#include "app/service/langsService/lang_service.hpp"
#include "app/service/productDescriptionService/product_description_service.hpp"
#include "app/utils/responseErrors/response_errors.hpp"
#include "platform/json/parse.hpp"
#include "platform/log/log.hpp"

namespace productDescriptionService {
namespace {

using PD = model::ProductDescription;

constexpr std::string_view kOpeningPrefix = "Translate to ";
constexpr std::string_view kReminderPrefix = "Remember: translate to ";
// Starts with a space because buildPrompt appends it directly after the ISO code.
constexpr std::string_view kInstruction =
    " without changing the html structure. You must only translate text visible on website.";

// The updatable fields in prompt order, each with the tag its text travels in.
constexpr const auto& kTranslatedFields = model::kUpdatableProductTextFields;

std::string startTag(std::string_view tag) {
  return "<" + std::string(tag) + ">";
}

std::string endTag(std::string_view tag) {
  return "</" + std::string(tag) + ">";
}

// The reason travels in the error's text for the log; clients only ever learn
// ErrOpenAIResponseFail. Bodies are never quoted: an error body may echo part of the key.
platform::Error responseFail(std::string_view why) {
  return platform::Error::wrap("%w: " + std::string(why), responseErrors::ErrOpenAIResponseFail);
}

// Appends the output texts of `response`; false when its shape is not that of a response.
bool collectOutputText(const boost::json::object& response, std::string& out) {
  const boost::json::value* output = response.if_contains("output");
  // An absent or null output counts as no text, not as a malformed answer. The caller then gets
  // "", in which applyTranslation finds no tags, so a translation still ends in
  // ErrOpenAIBadOutput.
  if (output == nullptr || output->is_null()) return true;
  if (!output->is_array()) return false;
  for (const boost::json::value& item : output->get_array()) {
    if (!item.is_object()) return false;
    const boost::json::value* content = item.get_object().if_contains("content");
    // Items without content are skipped, so other kinds of output may stand beside the message
    // without failing the answer.
    if (content == nullptr || content->is_null()) continue;
    if (!content->is_array()) return false;
    for (const boost::json::value& part : content->get_array()) {
      if (!part.is_object()) return false;
      const boost::json::value* type = part.get_object().if_contains("type");
      if (type == nullptr || !type->is_string() || type->get_string() != "output_text") continue;
      const boost::json::value* text = part.get_object().if_contains("text");
      if (text == nullptr || !text->is_string()) return false;
      // Several text parts are joined with nothing between them, so a tag split across two parts
      // becomes whole again.
      out.append(text->get_string().data(), text->get_string().size());
    }
  }
  return true;
}

// The threads of the requests to the API. Never destroyed: transfers may still run while the
// process ends. No queue: a translation that finds every thread waiting on the API would only
// wait behind them.
platform::async::BlockingPool* openAIPool() {
  // Built on the first call and shared by CreateResponse and Send, so both draw on the same
  // kOpenAIConcurrency threads.
  static auto* const pool = new platform::async::BlockingPool(kOpenAIConcurrency, 0);
  return pool;
}

}  // namespace

// An empty base URL leaves the default of OpenAIConfig in place. The other settings are copied
// even when empty, and buildRequest then leaves out their headers.
OpenAIConfig openAIConfigFrom(const config::OpenAIConfig& cfg) {
  OpenAIConfig c;
  c.APIKey = cfg.APIKey;
  if (!cfg.BaseURL.empty()) c.BaseURL = cfg.BaseURL;
  c.OrgID = cfg.OrgID;
  c.ProjectID = cfg.ProjectID;
  return c;
}

// The whole text must be a number of at least 1: "3" gives 3, while "", "0", "-1", "3x" and " 3"
// give nothing, as does a number too large for size_t. The check of `end` is what refuses "3x",
// since from_chars stops at the x without an error.
std::optional<size_t> parseTranslationsPerAccount(std::string_view text) {
  size_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 1) return std::nullopt;
  return value;
}

// An unset cap takes the default silently. A set but unusable one, such as "0", takes it too but
// is logged, so a bad setting doesn't stop the server from starting.
size_t translationsPerAccountFrom(const config::OpenAIConfig& cfg) {
  if (!cfg.MaxTranslationsPerAccount) return kDefaultTranslationsPerAccount;
  const std::string& text = *cfg.MaxTranslationsPerAccount;
  if (auto cap = parseTranslationsPerAccount(text)) return *cap;
  platform::log::error("OPENAI_MAX_TRANSLATIONS_PER_ACCOUNT is not a whole number from 1",
                       {{"value", text}, {"used", std::to_string(kDefaultTranslationsPerAccount)}});
  return kDefaultTranslationsPerAccount;
}

// Adds the slash only when it is missing, so a base ending in "v1" and one ending in "v1/" both
// give "v1/responses".
std::string responsesURL(std::string_view baseURL) {
  std::string url(baseURL);
  if (!url.ends_with('/')) url.push_back('/');
  return url + "responses";
}

platform::httpclient::Request OpenAIClient::buildRequest(std::string_view input) const {
  platform::httpclient::Request r;
  r.method = "POST";
  r.url = responsesURL(config_.BaseURL);
  r.headers.emplace_back("Content-Type", "application/json");
  r.headers.emplace_back("Accept", "application/json");
  if (!config_.APIKey.empty()) r.headers.emplace_back("Authorization", "Bearer " + config_.APIKey);
  if (!config_.OrgID.empty()) r.headers.emplace_back("OpenAI-Organization", config_.OrgID);
  if (!config_.ProjectID.empty()) r.headers.emplace_back("OpenAI-Project", config_.ProjectID);
  // Serializing through Boost.JSON escapes the quotes and line breaks that product HTML brings
  // into the prompt.
  r.body =
      boost::json::serialize(boost::json::object{{"model", kTranslationModel}, {"input", input}});
  r.timeouts.connect = kOpenAIConnectTimeout;
  r.timeouts.total = kOpenAITotalTimeout;
  return r;
}

platform::Result<std::string> OpenAIClient::CreateResponse(std::string_view input,
                                                           std::function<bool()> abandoned) const {
  auto request = buildRequest(input);
  request.pool = openAIPool();
  request.abandoned = std::move(abandoned);
  auto response = platform::httpclient::perform(request);
  // A failed transfer and an unusable answer both end as ErrOpenAIResponseFail. The reason differs
  // only in the error's text, which is logged below.
  auto output = response ? readResponseOutput(response->status, response->body)
                         : platform::Result<std::string>(responseFail(response.error().text()));
  if (!output) platform::log::print(output.error().text());
  return output;
}

// Hands back the raw response, whatever its HTTP status; unlike CreateResponse it neither reads
// the body nor logs a failure. Without `total`, the limit set by buildRequest stays.
platform::Result<platform::httpclient::Response> OpenAIClient::Send(
    std::string_view input, std::function<bool()> abandoned,
    std::optional<std::chrono::milliseconds> total) const {
  auto request = buildRequest(input);
  request.pool = openAIPool();
  request.abandoned = std::move(abandoned);
  if (total) request.timeouts.total = *total;
  return platform::httpclient::perform(request);
}

platform::Result<std::string> readResponseOutput(long httpStatus, std::string_view body) {
  if (httpStatus < 200 || httpStatus > 299) {
    return responseFail("HTTP status " + std::to_string(httpStatus));
  }
  const auto parsed = platform::json::parse(body);
  if (!parsed) return responseFail("unreadable answer: " + parsed.error().text());
  if (!parsed->is_object()) return responseFail("the answer is not a response object");
  const boost::json::object& response = parsed->get_object();
  const boost::json::value* status = response.if_contains("status");
  // Only "completed" passes. An answer that stopped early could lack the last fields, so it is
  // refused before its text is read.
  if (status == nullptr || !status->is_string() || status->get_string() != "completed") {
    return responseFail("response status is " + (status == nullptr
                                                     ? std::string("missing")
                                                     : boost::json::serialize(*status)));
  }
  std::string text;
  if (!collectOutputText(response, text)) return responseFail("the answer's output is malformed");
  return text;
}

// Joins the texts into one prompt. The first follows the full instruction and two blank lines;
// each later one follows a reminder line, so three texts carry one opening and two reminders. A
// note goes on its own line after the end tag, outside the text to be translated. No texts give an
// empty prompt.
std::string buildPrompt(std::string_view isoCode, const std::vector<PromptText>& texts) {
  std::string prompt;
  for (size_t i = 0; i < texts.size(); ++i) {
    const PromptText& t = texts[i];
    if (i == 0) {
      prompt.append(kOpeningPrefix).append(isoCode).append(kInstruction).append("\n\n\n");
    } else {
      prompt.append("\n").append(kReminderPrefix).append(isoCode).append(kInstruction);
      prompt.append("\n");
    }
    prompt.append(startTag(t.Tag)).append(t.Text).append(endTag(t.Tag));
    if (!t.Note.empty()) prompt.append("\n").append(t.Note);
  }
  return prompt;
}

std::string buildTranslationPrompt(std::string_view isoCode, const PD& source) {
  std::vector<PromptText> texts;
  texts.reserve(kTranslatedFields.size());
  for (const model::ProductTextField& f : kTranslatedFields) {
    texts.push_back({f.PromptTag, source.*f.Member, {}});
  }
  return buildPrompt(isoCode, texts);
}

std::optional<std::string> taggedText(std::string_view output, std::string_view tag) {
  auto [found, text] = GetStringInBetween(output, startTag(tag), endTag(tag));
  if (!found) return std::nullopt;
  return std::move(text);
}

// All or nothing: one missing tag pair fails the whole translation, and the partly changed copy is
// dropped. Present but empty tags give an empty text and pass. Members outside the translated
// fields keep the source row's values.
platform::Result<PD> applyTranslation(std::string_view output, PD source) {
  for (const model::ProductTextField& f : kTranslatedFields) {
    auto text = taggedText(output, f.PromptTag);
    if (!text) return responseErrors::ErrOpenAIBadOutput;
    source.*f.Member = std::move(*text);
  }
  return source;
}

std::unique_ptr<ProductDescriptionService> ProductDescriptionService::New(
    const config::Config& cfg, platform::mysql::Pool* db, const langsService::LangService& langs) {
  // Collects the configured entries that markupPolicyFrom left out, so that each is logged while
  // the remaining hosts still apply.
  std::vector<std::string> ignored;
  MarkupPolicy policy = markupPolicyFrom(cfg.Safety.ProductHTMLIframeHosts, &ignored);
  for (const std::string& entry : ignored) {
    platform::log::print("PRODUCT_HTML_IFRAME_HOSTS: \"" + entry +
                         "\" is no host name (write www.example.com) and is left out");
  }
  return std::make_unique<ProductDescriptionService>(
      db, OpenAIClient(openAIConfigFrom(cfg.OpenAI)), std::move(policy),
      translationsPerAccountFrom(cfg.OpenAI), &langs);
}

platform::Result<PD> ProductDescriptionService::TranslateProductDescription(
    std::uint64_t productID, std::uint64_t shopID, std::uint64_t fromLangID, std::uint64_t toLangID,
    const Requester& requester) const {
  // Held until the answer is made; an account at its cap costs nothing more.
  const std::optional<TranslationSlots::Slot> slot =
      requester.AccountID != 0 ? slots_->take(requester.AccountID) : std::nullopt;
  // Account 0 takes no slot and has no cap, so an empty `slot` means a refusal only for a nonzero
  // account.
  if (requester.AccountID != 0 && !slot) return responseErrors::ErrTooManyTranslations;
  auto source = GetProductDescription(productID, shopID, fromLangID);
  if (!source) return source.error();
  // Tested after the source row is read, so an error from that read is the one reported when both
  // would fail.
  if (langs_ == nullptr) return db::ErrNoDatabase;
  auto language = langs_->GetLanguageById(toLangID);
  if (!language) return language.error();
  auto output =
      client_.CreateResponse(buildTranslationPrompt(language->ISOCode, *source), requester.Gone);
  if (!output) return output.error();
  // The row is moved, not copied; `source` is not used after this.
  return applyTranslation(*output, std::move(*source));
}

}  // namespace productDescriptionService
