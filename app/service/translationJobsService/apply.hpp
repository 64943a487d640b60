#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/service/productDescriptionService/product_description_service.hpp"
#include "platform/core/error.hpp"
#include "platform/mysql/pool.hpp"

/// Writing machine-made texts into the shop's rows, and the record of where each came from.
namespace translationJobsService {

/// The digest proposals and provenance records keep of a text: SHA-256, 64 lower-case hex
/// digits, of the text as stored (NULL and "" alike).
std::string textDigest(std::string_view text);

/// One field's machine-made text as it is written into a row.
struct AppliedField {
  std::string Field;
  std::string Text;
  /// `textDigest` of the source text it was made from.
  std::string SourceDigest;
};

/// Where the texts came from and who looked at them.
struct AppliedBy {
  std::string Model;
  /// The job that made them; none for texts from elsewhere.
  std::optional<std::uint64_t> JobID;
  /// The person who accepted them; none while no person has reviewed them.
  std::optional<std::uint64_t> ReviewedBy;
};

/// The row a write goes to.
struct RowKey {
  std::uint64_t ProductID = 0;
  std::uint64_t ShopID = 0;
  std::uint64_t LangID = 0;
};

/// What `applyFields` returns when the texts are stored but their provenance could not be
/// recorded (the cause is logged): the texts count as applied.
inline const platform::Error ErrProvenanceNotRecorded =
    platform::Error::make("the texts are stored, their provenance is not recorded");

/// Writes `fields` into the row `key` through the validated save of `texts` (under
/// `precondition` when it is given; see `SaveProductDescription`), then records one provenance
/// row per field (replacing an earlier one) with the digests of its source and of the text it
/// wrote. When the save fails nothing is recorded and its error is returned; a failure to record
/// after the texts are stored is `ErrProvenanceNotRecorded`, so a caller neither reports a text
/// applied that was not nor one not applied that was.
platform::Status applyFields(
    const productDescriptionService::ProductDescriptionService& texts, platform::mysql::Pool& db,
    const RowKey& key, const std::vector<AppliedField>& fields, const AppliedBy& by,
    const std::optional<productDescriptionService::SavePrecondition>& precondition = std::nullopt);

}  // namespace translationJobsService
