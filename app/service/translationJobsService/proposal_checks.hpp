#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/product_description.hpp"
#include "app/service/productDescriptionService/field_limits.hpp"
#include "app/service/productDescriptionService/markup_safety.hpp"
#include "platform/core/error.hpp"
#include "platform/mysql/pool.hpp"

/// What a translation job asks the model for, how it reads the answer, and the checks every
/// proposed text passes before it counts.
namespace translationJobsService {

/// Field name → text, for the fields an item asks for.
using FieldTexts = std::map<std::string, std::string, std::less<>>;

/// The longest text, in characters, each translatable column of the shop's product texts table
/// holds, read from the database's own catalogue (shops differ); a column without a limit
/// (TEXT types report their byte size) maps to its size in characters as the catalogue gives it.
/// A column the catalogue gives no length for, or that the table lacks, is absent.
platform::Result<std::map<std::string, std::size_t, std::less<>>> readColumnSizes(
    platform::mysql::Pool& db);

/// The sizes `readColumnSizes` answers, taken from limits read already.
std::map<std::string, std::size_t, std::less<>> columnSizesOf(
    const productDescriptionService::FieldLimits& limits);

/// The markup of an HTML text as a sequence: each element's name, opening or closing, and its
/// `href` and `src` values, in order. Two texts with the same skeleton differ only in their text
/// and their other attributes. Entries read `<a href="x">` and `</a>`: names lower-cased,
/// values with their references decoded, a self-closing element as its start and its end. Of a
/// text that is not well-formed, the entries before its first fault.
std::vector<std::string> markupSkeleton(std::string_view html);

/// Why `proposal` may not replace the target's text of `field` made from `source`, or nothing
/// when it may: for the markup fields the save's markup check under `policy` and the same
/// skeleton as `source`; for every field at most `maxChars` characters (0: no limit). The reason
/// is a short English sentence that names the fault, fit for the item's error and for the
/// prompt of the one further call; when both the markup and the length fail it names both.
std::optional<std::string> checkProposal(std::string_view field, std::string_view source,
                                         std::string_view proposal, std::size_t maxChars,
                                         const productDescriptionService::MarkupPolicy& policy);

/// The prompt of the one-product translation, in its form, asking only for `fields` (in prompt
/// order; names that are no updatable field are left out, and no field gives the empty text).
/// With all eight and no reasons it is exactly the one-product prompt. A field with an entry in
/// `retryReasons` was refused once: a line after its text names the reason. A `glossary` block
/// (`glossaryBlock`) follows the texts after an empty line.
std::string buildFieldsPrompt(std::string_view isoCode, const model::ProductDescription& source,
                              const std::vector<std::string>& fields,
                              const FieldTexts& retryReasons = {}, std::string_view glossary = {});

/// The texts between the tags of each of `fields` in a model's answer, as they stand there; a
/// field whose tag pair is missing, or that is no updatable field, is absent.
FieldTexts readFieldsOutput(std::string_view output, const std::vector<std::string>& fields);

}  // namespace translationJobsService
