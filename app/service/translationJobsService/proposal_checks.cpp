#include "app/service/translationJobsService/proposal_checks.hpp"

#include <algorithm>
#include <array>

#include "app/service/productDescriptionService/field_limits.hpp"
#include "app/service/productDescriptionService/markup_check.hpp"
#include "app/service/productDescriptionService/translate.hpp"
#include "platform/core/text.hpp"
#include "platform/xml/tokenizer.hpp"

namespace translationJobsService {
namespace {

using platform::xml::TokenKind;

// The attributes whose values a translation must keep: where links and images point.
constexpr std::array<std::string_view, 2> kKeptAttributes = {"href", "src"};

// A skeleton entry a reason shows is cut to this many bytes.
constexpr std::size_t kShownEntryLimit = 80;

const model::ProductTextField* updatableField(std::string_view name) {
  for (const model::ProductTextField& f : model::kUpdatableProductTextFields) {
    if (f.Column == name) return &f;
  }
  return nullptr;
}

bool isMarkupField(std::string_view name) {
  return std::any_of(model::kMarkupProductTextFields.begin(), model::kMarkupProductTextFields.end(),
                     [&](const model::ProductTextField& f) { return f.Column == name; });
}

struct Skeleton {
  std::vector<std::string> Entries;
  // False when the text is not well-formed: `Entries` then holds what precedes the first fault.
  bool Complete = true;
};

std::string startEntry(const platform::xml::Token& tag) {
  std::string entry = "<" + platform::lowerAscii(tag.name);
  for (const productDescriptionService::TagAttribute& a :
       productDescriptionService::tagAttributes(tag)) {
    const std::string name = platform::lowerAscii(a.name);
    if (std::find(kKeptAttributes.begin(), kKeptAttributes.end(), name) == kKeptAttributes.end()) {
      continue;
    }
    // Decoded, so that "&amp;" and "&#38;" in an address are the same address.
    entry.append(" ").append(name).append("=\"");
    entry.append(productDescriptionService::decodeReferences(a.value)).append("\"");
  }
  return entry + ">";
}

Skeleton readSkeleton(std::string_view html) {
  Skeleton out;
  platform::xml::Tokenizer tokenizer(html);
  for (;;) {
    auto token = tokenizer.next();
    if (!token) {
      out.Complete = false;
      return out;
    }
    switch (token->kind) {
      case TokenKind::StartTag:
        out.Entries.push_back(startEntry(*token));
        // "<br/>" and "<br></br>" are the same element.
        if (token->selfClosing)
          out.Entries.push_back("</" + platform::lowerAscii(token->name) + ">");
        break;
      case TokenKind::EndTag:
        out.Entries.push_back("</" + platform::lowerAscii(token->name) + ">");
        break;
      case TokenKind::End:
        return out;
      default:
        break;
    }
  }
}

// An entry as a reason shows it: at most kShownEntryLimit bytes, cut between characters.
std::string shown(std::string_view entry) {
  if (entry.size() <= kShownEntryLimit) return std::string(entry);
  std::size_t cut = kShownEntryLimit;
  while (cut > 0 && platform::isUtf8Continuation(entry[cut]))
    --cut;
  return std::string(entry.substr(0, cut)) + "...";
}

bool sameFrom(const std::vector<std::string>& a, std::size_t fromA,
              const std::vector<std::string>& b, std::size_t fromB) {
  return a.size() - fromA == b.size() - fromB &&
         std::equal(a.begin() + static_cast<std::ptrdiff_t>(fromA), a.end(),
                    b.begin() + static_cast<std::ptrdiff_t>(fromB));
}

// The first difference of the proposal's skeleton from the source's, or nothing. When the
// source's is incomplete only its readable part is compared, and the proposal may go on past it.
std::optional<std::string> skeletonDifference(const Skeleton& source, const Skeleton& proposal) {
  const std::vector<std::string>& s = source.Entries;
  const std::vector<std::string>& p = proposal.Entries;
  std::size_t i = 0;
  while (i < s.size() && i < p.size() && s[i] == p[i])
    ++i;
  if (i == s.size() && (i == p.size() || !source.Complete)) return std::nullopt;
  const std::string prefix = "the markup differs from the source: ";
  if (i == p.size()) return prefix + shown(s[i]) + " is missing";
  if (i == s.size()) return prefix + shown(p[i]) + " was added";
  // Entries left out or put in at one place, with the rest the same, are named as such rather
  // than as a change of the entry that happens to stand there.
  if (source.Complete && s.size() > p.size() && sameFrom(s, i + s.size() - p.size(), p, i)) {
    return prefix + shown(s[i]) + " is missing";
  }
  if (source.Complete && p.size() > s.size() && sameFrom(p, i + p.size() - s.size(), s, i)) {
    return prefix + shown(p[i]) + " was added";
  }
  return prefix + shown(s[i]) + " became " + shown(p[i]);
}

std::string markupReason(const productDescriptionService::MarkupFinding& finding) {
  std::string reason = "the markup is not accepted: " + finding.Reason;
  if (finding.Place) {
    reason += " at line " + std::to_string(finding.Place->Line) + ", column " +
              std::to_string(finding.Place->Column);
  }
  return reason;
}

std::string retryNote(std::string_view reason) {
  return "Your previous translation of this text was refused: " + std::string(reason) +
         ". Translate it again and keep its markup exactly as it is.";
}

}  // namespace

platform::Result<std::map<std::string, std::size_t, std::less<>>> readColumnSizes(
    platform::mysql::Pool& db) {
  auto limits = productDescriptionService::readFieldLimits(db);
  if (!limits) return limits.error();
  return columnSizesOf(*limits);
}

std::map<std::string, std::size_t, std::less<>> columnSizesOf(
    const productDescriptionService::FieldLimits& limits) {
  std::map<std::string, std::size_t, std::less<>> sizes;
  for (const auto& [column, limit] : limits) {
    if (updatableField(column) != nullptr) sizes.emplace(column, limit.Characters);
  }
  return sizes;
}

std::vector<std::string> markupSkeleton(std::string_view html) {
  return readSkeleton(html).Entries;
}

std::optional<std::string> checkProposal(std::string_view field, std::string_view source,
                                         std::string_view proposal, std::size_t maxChars,
                                         const productDescriptionService::MarkupPolicy& policy) {
  std::vector<std::string> reasons;
  if (isMarkupField(field)) {
    // A source that is not well-formed (shops hold such texts from before the markup check) is
    // compared as far as it reads: the proposal, well-formed once it passed the save's check,
    // must begin with the same markup and may go on as it likes.
    if (auto finding = productDescriptionService::findMarkupProblem(proposal, policy)) {
      reasons.push_back(markupReason(*finding));
    } else if (auto difference = skeletonDifference(readSkeleton(source), readSkeleton(proposal))) {
      reasons.push_back(std::move(*difference));
    }
  }
  if (maxChars != 0) {
    const std::size_t length = platform::utf8Characters(proposal);
    if (length > maxChars) {
      reasons.push_back("the text is " + std::to_string(length) +
                        " characters long; the field holds at most " + std::to_string(maxChars));
    }
  }
  if (reasons.empty()) return std::nullopt;
  std::string joined = reasons.front();
  for (std::size_t i = 1; i < reasons.size(); ++i)
    joined.append("; ").append(reasons[i]);
  return joined;
}

std::string buildFieldsPrompt(std::string_view isoCode, const model::ProductDescription& source,
                              const std::vector<std::string>& fields,
                              const FieldTexts& retryReasons, std::string_view glossary) {
  constexpr const auto& kFields = model::kUpdatableProductTextFields;
  // One per field, never resized: the prompt's texts view them.
  std::array<std::string, kFields.size()> notes;
  std::vector<productDescriptionService::PromptText> texts;
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    const model::ProductTextField& f = kFields[i];
    if (std::find(fields.begin(), fields.end(), f.Column) == fields.end()) continue;
    if (const auto reason = retryReasons.find(f.Column); reason != retryReasons.end()) {
      notes[i] = retryNote(reason->second);
    }
    texts.push_back({f.PromptTag, source.*f.Member, notes[i]});
  }
  std::string prompt = productDescriptionService::buildPrompt(isoCode, texts);
  if (!glossary.empty()) prompt.append("\n\n").append(glossary);
  return prompt;
}

FieldTexts readFieldsOutput(std::string_view output, const std::vector<std::string>& fields) {
  FieldTexts texts;
  for (const std::string& name : fields) {
    const model::ProductTextField* field = updatableField(name);
    if (field == nullptr) continue;
    if (auto text = productDescriptionService::taggedText(output, field->PromptTag)) {
      texts.insert_or_assign(name, std::move(*text));
    }
  }
  return texts;
}

}  // namespace translationJobsService
