// libFuzzer target for the checks of a translation job's proposed texts, the skeleton of markup
// they compare, and the prompt of chosen fields with the reading of its answer.
//
// Input: a source text and a proposed text apart by the first NUL byte (without one, the input
// is both). Its lines also serve as the texts and the retry reasons of a prompt.
//
// Invariants: a check never fails on any input and its reason stays short; a text compared with
// itself passes exactly when the save's markup check accepts it (markup fields) or always (the
// others), and fails by one character too many exactly when it is one character over the
// limit; the skeleton of a well-formed text pairs every start with its end; the prompt of all
// fields is the one-product prompt, and a prompt given back as the answer yields the texts it
// asked for.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/service/productDescriptionService/markup_check.hpp"
#include "app/service/productDescriptionService/translate.hpp"
#include "app/service/translationJobsService/proposal_checks.hpp"
#include "platform/core/text.hpp"
#include "platform/xml/tokenizer.hpp"
#include "tests/fuzz/fuzz_support.hpp"

namespace {

using fuzz::require;
using translationJobsService::checkProposal;

// Reasons name a fault and a short piece of markup, never a whole text.
constexpr std::size_t kLongestReason = 512;

const productDescriptionService::MarkupPolicy& framesPolicy() {
  static const auto policy = productDescriptionService::markupPolicyFrom({"www.youtube.com"});
  return policy;
}

void checkAgainstItself(std::string_view text) {
  const std::size_t length = platform::utf8Characters(text);
  const bool accepted = !productDescriptionService::findMarkupProblem(text, framesPolicy());
  require(checkProposal("description", text, text, length, framesPolicy()).has_value() ==
          !accepted);
  require(!checkProposal("name", text, text, length, framesPolicy()));
  // A limit of 0 is none.
  if (length < 2) return;
  const auto over = checkProposal("name", text, text, length - 1, framesPolicy());
  require(over.has_value() &&
          over->ends_with("; the field holds at most " + std::to_string(length - 1)));
}

void checkSkeleton(std::string_view text) {
  const std::vector<std::string> entries = translationJobsService::markupSkeleton(text);
  if (!platform::xml::check(text)) return;
  std::vector<std::string> open;
  for (const std::string& entry : entries) {
    require(entry.size() >= 3 && entry.front() == '<' && entry.back() == '>');
    if (entry[1] == '/') {
      require(!open.empty() && open.back() == entry.substr(2, entry.size() - 3));
      open.pop_back();
    } else {
      open.push_back(entry.substr(1, entry.find_first_of(" >") - 1));
    }
  }
  require(open.empty());
}

void checkPrompt(const std::vector<std::string_view>& lines) {
  model::ProductDescription source;
  std::vector<std::string> fields;
  translationJobsService::FieldTexts reasons;
  translationJobsService::FieldTexts asked;
  std::size_t next = 0;
  for (const model::ProductTextField& f : model::kUpdatableProductTextFields) {
    const std::string_view text = next < lines.size() ? lines[next++] : std::string_view{};
    if (text.find("translation_of_") != std::string_view::npos) return;
    source.*f.Member = std::string(text);
    // Every other field is asked for, the first of each pair with a reason.
    if (next % 2 == 1) {
      fields.emplace_back(f.Column);
      asked.emplace(std::string(f.Column), std::string(text));
      if (!text.empty()) reasons.emplace(std::string(f.Column), std::string(text));
    }
  }
  std::vector<std::string> all;
  for (const model::ProductTextField& f : model::kUpdatableProductTextFields)
    all.emplace_back(f.Column);
  require(translationJobsService::buildFieldsPrompt("pl", source, all) ==
          productDescriptionService::buildTranslationPrompt("pl", source));
  const std::string prompt =
      translationJobsService::buildFieldsPrompt("pl", source, fields, reasons);
  require(translationJobsService::readFieldsOutput(prompt, fields) == asked);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::asText(data, size);
  const std::size_t split = input.find('\0');
  const std::string_view source = input.substr(0, split);
  const std::string_view proposal =
      split == std::string_view::npos ? input : input.substr(split + 1);

  for (const char* field : {"description", "usage", "name", "meta_title"}) {
    for (const std::size_t limit : {std::size_t{0}, std::size_t{8}}) {
      const auto reason = checkProposal(field, source, proposal, limit, framesPolicy());
      if (reason) require(!reason->empty() && reason->size() <= kLongestReason);
    }
  }
  checkAgainstItself(source);
  checkAgainstItself(proposal);
  checkSkeleton(source);
  checkSkeleton(proposal);
  checkPrompt(fuzz::split(input, '\n'));
  return 0;
}
