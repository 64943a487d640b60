#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/config/config.hpp"
#include "app/model/product_description.hpp"
#include "platform/core/error.hpp"
#include "platform/httpclient/client.hpp"

namespace productDescriptionService {

/// The public API base used when OPENAI_BASE_URL is not set.
inline constexpr std::string_view kDefaultOpenAIBaseURL = "https://api.openai.com/v1/";
/// The model every translation asks for.
inline constexpr std::string_view kTranslationModel = "gpt-4.1-mini";
/// How long connecting to the API may take.
inline constexpr std::chrono::seconds kOpenAIConnectTimeout{10};
/// How long one whole translation request may take; long texts take the model a minute or more.
inline constexpr std::chrono::seconds kOpenAITotalTimeout{120};
/// Requests to the API one process has in flight at most; a translation beyond them fails at
/// once with `ErrOpenAIResponseFail` instead of waiting behind a slow API.
inline constexpr size_t kOpenAIConcurrency = 256;
/// Machine translations one account may have running at once when
/// OPENAI_MAX_TRANSLATIONS_PER_ACCOUNT does not say otherwise.
inline constexpr size_t kDefaultTranslationsPerAccount = 4;

/// Where and as whom the OpenAI client talks. `APIKey` is a secret: it travels only in the
/// Authorization header and is never logged or put into an error text.
struct OpenAIConfig {
  std::string APIKey;
  std::string BaseURL{kDefaultOpenAIBaseURL};
  std::string OrgID;
  std::string ProjectID;
};

/// The client settings of the configuration's OpenAI section; an empty base address gives
/// `kDefaultOpenAIBaseURL`.
OpenAIConfig openAIConfigFrom(const config::OpenAIConfig& cfg);

/// The section's cap of translations per account: a whole number from 1; unset gives
/// `kDefaultTranslationsPerAccount`, and so does anything else, with a log line.
size_t translationsPerAccountFrom(const config::OpenAIConfig& cfg);

/// The cap of `translationsPerAccountFrom` for the text of the variable, or nothing when it is
/// not a whole number from 1.
std::optional<size_t> parseTranslationsPerAccount(std::string_view text);

/// The address of the Responses API's create operation below `baseURL`, which may or may not
/// end in a slash.
std::string responsesURL(std::string_view baseURL);

/// A client of the OpenAI Responses API. It holds only its configuration, so concurrent
/// requests may share it; nothing is retried.
class OpenAIClient final {
 public:
  explicit OpenAIClient(OpenAIConfig config) : config_(std::move(config)) {}

  /// The POST that creates a response for `input` with the translation model and no other
  /// parameter, with the authorisation, organisation and project headers that are configured.
  [[nodiscard]] platform::httpclient::Request buildRequest(std::string_view input) const;

  /// Sends `buildRequest(input)` once and returns the response's output text
  /// (`readResponseOutput`); `ErrOpenAIResponseFail` (wrapped with the reason, which is logged)
  /// when the transfer or the answer fails, when `kOpenAIConcurrency` requests are in flight
  /// already, or when `abandoned` (asked about once a second) says the asker went away, which
  /// ends the transfer.
  platform::Result<std::string> CreateResponse(std::string_view input,
                                               std::function<bool()> abandoned = {}) const;

  /// Sends `buildRequest(input)` once, with `total` as the whole request's time limit when it
  /// is given, and returns the answer as it came (status, header fields, body), whatever its
  /// status. An error only when no answer came: the transfer failed or ran out of time, the
  /// `kOpenAIConcurrency` requests are in flight already (`async::ErrPoolBusy`), or `abandoned`
  /// said the asker went away (`httpclient::ErrAbandoned`). Logs nothing, and a caller never
  /// logs the body: it may echo part of the key.
  platform::Result<platform::httpclient::Response> Send(
      std::string_view input, std::function<bool()> abandoned = {},
      std::optional<std::chrono::milliseconds> total = std::nullopt) const;

 private:
  OpenAIConfig config_;
};

/// The output text of a Responses API answer: the texts of all "output_text" parts, item by item
/// and part by part, joined. For an error status, a body that is not a response, or a response
/// whose status is not "completed": an error that wraps `ErrOpenAIResponseFail` with the reason.
platform::Result<std::string> readResponseOutput(long httpStatus, std::string_view body);

/// One text a translation prompt asks for: the tag it travels in, the text, and a line that
/// follows it (empty: none).
struct PromptText {
  std::string_view Tag;
  std::string_view Text;
  std::string_view Note;
};

/// The prompt that asks for `texts` in the language `isoCode`, in their order: the first after
/// the instruction to translate, each further one after a reminder of it, each between its tags
/// and followed by its note on a line of its own.
std::string buildPrompt(std::string_view isoCode, const std::vector<PromptText>& texts);

/// The text between the first `<tag>` in `output` and the first `</tag>` after it; nothing when
/// either is missing.
std::optional<std::string> taggedText(std::string_view output, std::string_view tag);

/// The prompt that asks for `source`'s eight updatable texts in the language `isoCode`, each
/// between the tags of its field.
std::string buildTranslationPrompt(std::string_view isoCode,
                                   const model::ProductDescription& source);

/// `source` with its eight updatable texts replaced by those between the tags in `output`;
/// `ErrOpenAIBadOutput` when a tag pair is missing.
platform::Result<model::ProductDescription> applyTranslation(std::string_view output,
                                                             model::ProductDescription source);

}  // namespace productDescriptionService
