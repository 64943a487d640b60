/*
 * Resolves each job field name to a member of the product text row, drops it if the source text is
 * empty, then lets the mode decide from the target row or the recorded digests.
 */
#include "app/service/translationJobsService/item_fields.hpp"

#include "app/service/productDescriptionService/product_description_service.hpp"
#include "app/service/translationJobsService/apply.hpp"
#include "app/service/translationJobsService/translation_jobs_service.hpp"

namespace translationJobsService {

std::vector<std::string> fieldsToAsk(std::string_view mode,
                                     const std::vector<std::string>& jobFields,
                                     const model::ProductDescription& source,
                                     const std::optional<model::ProductDescription>& target,
                                     const ProvenanceDigests& provenance) {
  std::vector<std::string> out;
  for (const std::string& field : jobFields) {
    const auto member = productDescriptionService::updatableMember(field);
    // Must come before the member is applied to a row: going through a null member pointer is
    // undefined behaviour.
    if (member == nullptr) continue;
    const std::string& text = source.*member;
    if (text.empty()) continue;
    // Stays false for a mode that matches no branch, so an unknown mode asks for nothing.
    bool ask = false;
    if (mode == kModeOverwrite) {
      ask = true;
    } else if (mode == kModeFillEmpty) {
      ask = !target || ((*target).*member).empty();
    } else if (mode == kModeStale) {
      // Only this mode reads the digests; under the others the caller may pass an empty map.
      const auto recorded = provenance.find(field);
      ask = recorded != provenance.end() && recorded->second != textDigest(text);
    }
    if (ask) out.push_back(field);
  }
  return out;
}

}  // namespace translationJobsService
