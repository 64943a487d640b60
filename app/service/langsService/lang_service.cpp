/*
 * Refills the translation store from the database; overlapping loads share one run, and a failed
 * read leaves the store untouched.
 */
#include "app/service/langsService/lang_service.hpp"

namespace langsService {

platform::Status LangService::LoadTranslations() const {
  return reloads_.run([this]() -> platform::Status {
    auto rows = repo_.GetAllTranslations();
    if (!rows) return rows.error();
    return texts_->LoadTranslations(*rows);
  });
}

}  // namespace langsService
