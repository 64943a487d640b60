#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/service/translationJobsService/glossary_service.hpp"
#include "platform/core/error.hpp"
#include "platform/http/context.hpp"
#include "platform/http/router.hpp"

namespace restricted {

/// The entry a create or update request's JSON body gives: {"source_lang_id", "target_lang_id"
/// (positive integers), "term" (text), "translation" (text or null), "do_not_translate",
/// "case_sensitive" (booleans, default false)}. A body that is no JSON object, lacks a language
/// or holds a member of the wrong type is `ErrInvalidBody`; a member of another name is
/// `ErrBadAttribute`. The values are checked by `translationJobsService::validateGlossaryInput`.
platform::Result<translationJobsService::GlossaryInput> parseGlossaryInput(std::string_view body);

/// The filters of a glossary list: `source_lang_id` and `target_lang_id` (positive ids) and
/// `search` (a text), each "" or missing for no filter; nullopt for a bad id.
std::optional<translationJobsService::GlossaryFilter> parseGlossaryFilter(
    const platform::http::Context& ctx);

/// An entry as JSON: {"id", "source_lang_id", "target_lang_id", "term", "translation" (null for
/// a term that is not translated), "do_not_translate", "case_sensitive", "created_by",
/// "created_at", "updated_at"}; times in RFC 3339.
std::string glossaryEntryJson(const translationJobsService::GlossaryEntry& entry);

/// The glossary of the translation jobs below /api/v1/restricted/translation-jobs/glossary. An
/// entry is named by the query key `id`; one entry answers {"entry": ...}, the list
/// {"items": [...], "count": n} paged by `limit` and `offset` as the product search is.
class TranslationGlossaryHandler final {
 public:
  explicit TranslationGlossaryHandler(const translationJobsService::GlossaryService& service)
      : service_(&service) {}

  /// Registers the routes on `group`.
  void Routes(const platform::http::Group& group) const;

  /// GET /glossary?[source_lang_id][&target_lang_id][&search][&limit][&offset]: the entries.
  platform::Status List(platform::http::Context& ctx) const;
  /// POST /glossary: creates an entry from the JSON body; 201 {"entry": ...}.
  platform::Status Create(platform::http::Context& ctx) const;
  /// PUT /glossary?id: replaces the entry with the JSON body; 200 {"entry": ...}.
  platform::Status Update(platform::http::Context& ctx) const;
  /// DELETE /glossary?id: removes the entry; 200 {"deleted": id}.
  platform::Status Delete(platform::http::Context& ctx) const;

 private:
  const translationJobsService::GlossaryService* service_;
};

}  // namespace restricted
