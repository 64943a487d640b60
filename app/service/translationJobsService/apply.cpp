/*
 * Saves machine-made texts into a product row, then records for each field the source digest,
 * model, job and reviewer behind it. `applyFields` keeps that order, so a failed save leaves the
 * provenance records as they were. The digests stored here are what the catalogue status compares
 * with the current texts to tell stale and edited fields.
 */
#include "app/service/translationJobsService/apply.hpp"

#include <string>

#include "platform/crypto/crypto.hpp"
#include "platform/log/log.hpp"

namespace translationJobsService {
namespace {

// NULL for a missing id. Built by assignment rather than a conditional expression: GCC 12 at -O2
// takes the variant's string member for uninitialised in the latter.
platform::mysql::Param idOrNull(const std::optional<std::uint64_t>& id) {
  platform::mysql::Param param = nullptr;
  if (id) param = *id;
  return param;
}

}  // namespace

std::string textDigest(std::string_view text) {
  return platform::crypto::sha256Hex(text);
}

platform::Status applyFields(
    const productDescriptionService::ProductDescriptionService& texts, platform::mysql::Pool& db,
    const RowKey& key, const std::vector<AppliedField>& fields, const AppliedBy& by,
    const std::optional<productDescriptionService::SavePrecondition>& precondition) {
  // With no fields the call succeeds at once: no save runs, so the precondition is not checked
  // either.
  if (fields.empty()) return platform::okStatus();
  productDescriptionService::Updates updates;
  // A field listed twice keeps its last text here, and the upserts below run in the same order, so
  // the last digests stay too.
  for (const AppliedField& f : fields)
    updates[f.Field] = f.Text;
  if (auto saved = texts.SaveProductDescription(key.ProductID, key.ShopID, key.LangID, updates,
                                                precondition);
      !saved) {
    return saved;
  }
  const platform::mysql::Param job = idOrNull(by.JobID);
  const platform::mysql::Param reviewer = idOrNull(by.ReviewedBy);
  // The texts are already stored at this point. The first failure ends the loop: if the third
  // field fails, the records of the first two have been written and later fields are not tried.
  for (const AppliedField& f : fields) {
    auto recorded = db.exec(
        "INSERT INTO orvane_translation_provenance "
        "(product_id, shop_id, lang_id, field, source_digest, target_digest, model, job_id, "
        "applied_at, reviewed_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP(3), ?) "
        "ON DUPLICATE KEY UPDATE source_digest = VALUES(source_digest), "
        "target_digest = VALUES(target_digest), model = VALUES(model), "
        "job_id = VALUES(job_id), applied_at = VALUES(applied_at), "
        "reviewed_by = VALUES(reviewed_by)",
        {key.ProductID, key.ShopID, key.LangID, f.Field, f.SourceDigest, textDigest(f.Text),
         by.Model, job, reviewer});
    if (!recorded) {
      platform::log::error("Provenance of applied texts not recorded",
                           {{"product", std::to_string(key.ProductID)},
                            {"lang", std::to_string(key.LangID)},
                            {"field", f.Field},
                            {"error", recorded.error().text()}});
      return ErrProvenanceNotRecorded;
    }
  }
  return platform::okStatus();
}

}  // namespace translationJobsService
