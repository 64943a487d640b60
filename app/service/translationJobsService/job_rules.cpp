// The checks of a new job that need no database.

#include <algorithm>
#include <set>

#include "app/model/product_description.hpp"
#include "app/service/translationJobsService/translation_jobs_service.hpp"
#include "app/utils/responseErrors/response_errors.hpp"

namespace translationJobsService {
namespace {

bool isTranslatable(std::string_view field) {
  return std::any_of(model::kUpdatableProductTextFields.begin(),
                     model::kUpdatableProductTextFields.end(),
                     [field](const model::ProductTextField& f) { return f.Column == field; });
}

// The set drops repeats, so a smaller size means at least one: 3, 5, 3 leaves two of three.
bool hasDuplicates(const std::vector<std::uint64_t>& ids) {
  return std::set<std::uint64_t>(ids.begin(), ids.end()).size() != ids.size();
}

}  // namespace

// The first failing check decides the error, so reordering the checks changes what clients are
// told. Target languages are tested for repeats before their number, products the other way round:
// too many products answer ErrJobTooLarge even if some repeat.
platform::Status validateNewJob(const NewJob& job) {
  if (job.ShopID == 0 || job.SourceLangID == 0) return responseErrors::ErrBadAttribute;
  if (job.TargetLangIDs.empty() || hasDuplicates(job.TargetLangIDs)) {
    return responseErrors::ErrBadAttribute;
  }
  if (std::find(job.TargetLangIDs.begin(), job.TargetLangIDs.end(), job.SourceLangID) !=
      job.TargetLangIDs.end()) {
    return responseErrors::ErrJobSameLanguage;
  }
  if (job.TargetLangIDs.size() > kMaxTargetLanguages) return responseErrors::ErrJobTooLarge;
  // Products are chosen either by a search or by a list: both together are a bad attribute,
  // neither is an empty selection.
  if (job.Search && !job.ProductIDs.empty()) return responseErrors::ErrBadAttribute;
  if (!job.Search && job.ProductIDs.empty()) return responseErrors::ErrJobEmptySelection;
  if (job.ProductIDs.size() > kMaxProducts) return responseErrors::ErrJobTooLarge;
  if (hasDuplicates(job.ProductIDs)) return responseErrors::ErrBadAttribute;
  // An empty list passes, as jobFields reads it as all fields.
  for (const std::string& field : job.Fields) {
    if (!isTranslatable(field)) return responseErrors::ErrBadAttribute;
  }
  if (std::set<std::string>(job.Fields.begin(), job.Fields.end()).size() != job.Fields.size()) {
    return responseErrors::ErrBadAttribute;
  }
  if (job.Mode != kModeFillEmpty && job.Mode != kModeStale && job.Mode != kModeOverwrite) {
    return responseErrors::ErrBadAttribute;
  }
  if (job.Apply != kApplyReview && job.Apply != kApplyApply) {
    return responseErrors::ErrBadAttribute;
  }
  return platform::okStatus();
}

// Walks the field table instead of the request, so the result has the table's order whatever order
// was asked for, and a repeated name appears once. Names that are not in the table vanish
// silently, which is why validateNewJob has to refuse them beforehand.
std::vector<std::string> jobFields(const std::vector<std::string>& requested) {
  std::vector<std::string> fields;
  for (const model::ProductTextField& f : model::kUpdatableProductTextFields) {
    if (requested.empty() ||
        std::find(requested.begin(), requested.end(), f.Column) != requested.end()) {
      fields.emplace_back(f.Column);
    }
  }
  return fields;
}

}  // namespace translationJobsService
