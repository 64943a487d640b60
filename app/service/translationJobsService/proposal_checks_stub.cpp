// A stand-in for the proposal checks until their implementation lands; enough for the workers to
// link and run.

#include <regex>

#include "app/service/productDescriptionService/markup_check.hpp"
#include "app/service/productDescriptionService/product_description_service.hpp"
#include "app/service/translationJobsService/proposal_checks.hpp"

namespace translationJobsService {

platform::Result<std::map<std::string, std::size_t, std::less<>>> readColumnSizes(
    platform::mysql::Pool& db) {
  // COALESCE turns a missing length into 0, the value checkProposal reads as no limit, so every
  // column of the table gets an entry.
  auto rows = db.query(
      "SELECT COLUMN_NAME, COALESCE(CHARACTER_MAXIMUM_LENGTH, 0) FROM information_schema.COLUMNS "
      "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'ps_product_lang'");
  if (!rows) return rows.error();
  std::map<std::string, std::size_t, std::less<>> out;
  for (const auto& r : *rows)
    out[r.str(0)] = r.u64(1);
  return out;
}

// Works by pattern matching, without a parser. Each tag gives one entry, its optional slash and
// its name, followed by one entry for each double-quoted href or src in it. A link with href "x"
// around a word gives three entries: a, href=x and /a.
std::vector<std::string> markupSkeleton(std::string_view html) {
  static const std::regex kTag(R"(<(/?)([A-Za-z0-9]+)([^>]*)>)");
  static const std::regex kLink(R"re((href|src)\s*=\s*"([^"]*)")re");
  std::vector<std::string> out;
  // The iterators point into this string, as the inner ones do into `attrs`, so both must be named
  // locals that outlive their loops.
  const std::string text(html);
  for (std::sregex_iterator it(text.begin(), text.end(), kTag), end; it != end; ++it) {
    out.push_back((*it)[1].str() + (*it)[2].str());
    const std::string attrs = (*it)[3].str();
    for (std::sregex_iterator a(attrs.begin(), attrs.end(), kLink); a != end; ++a)
      out.push_back((*a)[1].str() + "=" + (*a)[2].str());
  }
  return out;
}

// Stops at the first check that fails, the markup before the length, so the reason names one
// fault.
std::optional<std::string> checkProposal(std::string_view field, std::string_view source,
                                         std::string_view proposal, std::size_t maxChars,
                                         const productDescriptionService::MarkupPolicy& policy) {
  bool markup = false;
  for (const auto& f : model::kMarkupProductTextFields)
    markup = markup || f.Column == field;
  if (markup) {
    if (auto problem = productDescriptionService::findMarkupProblem(proposal, policy)) {
      return "the markup is not valid: " + problem->Reason;
    }
    // Compared only once the proposal's own markup has passed, and as whole sequences: an entry
    // added, dropped or moved is a difference.
    if (markupSkeleton(source) != markupSkeleton(proposal)) {
      return "the markup differs from the source's";
    }
  }
  // Counts characters, not bytes: every UTF-8 byte except a continuation byte (top bits 10) adds
  // one. An "é", bytes C3 A9, counts once, because A9 masked with C0 is 80.
  std::size_t chars = 0;
  for (const char c : proposal)
    chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  if (maxChars != 0 && chars > maxChars) {
    return "the text is longer than " + std::to_string(maxChars) + " characters";
  }
  return std::nullopt;
}

std::string buildFieldsPrompt(std::string_view isoCode, const model::ProductDescription& source,
                              const std::vector<std::string>& fields,
                              const FieldTexts& retryReasons) {
  std::string prompt;
  bool first = true;
  // The table's order decides the order of the prompt, whatever the order of `fields`; names the
  // table lacks drop out, and no match leaves the prompt empty.
  for (const auto& f : model::kUpdatableProductTextFields) {
    if (std::find(fields.begin(), fields.end(), f.Column) == fields.end()) continue;
    prompt += first ? "Translate to " : "\nRemember: translate to ";
    prompt += std::string(isoCode) +
              " without changing the html structure. You must only translate text visible on "
              "website.";
    prompt += first ? "\n\n\n" : "\n";
    first = false;
    if (auto reason = retryReasons.find(f.Column); reason != retryReasons.end()) {
      prompt += "An earlier translation of this text was refused: " + reason->second + "\n";
    }
    prompt += "<" + std::string(f.PromptTag) + ">" + source.*f.Member + "</" +
              std::string(f.PromptTag) + ">";
  }
  return prompt;
}

FieldTexts readFieldsOutput(std::string_view output, const std::vector<std::string>& fields) {
  FieldTexts out;
  for (const auto& f : model::kUpdatableProductTextFields) {
    if (std::find(fields.begin(), fields.end(), f.Column) == fields.end()) continue;
    auto [found, text] = productDescriptionService::GetStringInBetween(
        output, "<" + std::string(f.PromptTag) + ">", "</" + std::string(f.PromptTag) + ">");
    // A field whose tags are not found gets no entry, which keeps it apart from one answered with
    // an empty text.
    if (found) out[std::string(f.Column)] = std::move(text);
  }
  return out;
}

}  // namespace translationJobsService
