#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/product_description.hpp"

/// Which of a job's fields one item asks the model for.
namespace translationJobsService {

/// Field name → the source digest its provenance record keeps, for one target row.
using ProvenanceDigests = std::map<std::string, std::string, std::less<>>;

/// The fields of `jobFields` that one item asks for under `mode`, in the order of `jobFields`:
/// never one whose source text is empty; `fill-empty`: those empty in `target` (every one when
/// the target row is missing); `stale`: those whose provenance digest differs from `textDigest`
/// of the source text now (a field without provenance is not stale); `overwrite`: all.
std::vector<std::string> fieldsToAsk(std::string_view mode,
                                     const std::vector<std::string>& jobFields,
                                     const model::ProductDescription& source,
                                     const std::optional<model::ProductDescription>& target,
                                     const ProvenanceDigests& provenance);

}  // namespace translationJobsService
