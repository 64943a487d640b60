/*
 * Turns a domain error into the HTTP status and translated text a client receives, driven by one
 * constant table that pairs each known error with a translation key and a status. The status and
 * key lookups both go through the same first-match scan, so for a given error they agree on the
 * entry, and both fall back to the internal-server-error values when nothing matches. Sending an
 * error combines the two lookups with the translation for the request's language and writes the
 * result as JSON. The table is constant, so lookups share no mutable state.
 */
#include "app/utils/responseErrors/response_errors.hpp"

#include <array>

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "app/utils/i18n/translations_store.hpp"

namespace responseErrors {
namespace {

// Pointers rather than copies: the addresses are fixed at compile time, so the table does not
// depend on the order in which the error values are initialised.
constexpr std::array<CatalogueEntry, 50> kCatalogue{{
    {&ErrInvalidBody, "error.err_invalid_body", 400},
    {&ErrInvalidCredentials, "error.err_invalid_credentials", 401},
    {&ErrNotAuthenticated, "error.err_not_authenticated", 401},
    {&ErrUserNotFound, "error.err_user_not_found", 400},
    {&ErrUserInactive, "error.err_user_inactive", 400},
    {&ErrEmailNotVerified, "error.err_email_not_verified", 400},
    {&ErrEmailExists, "error.err_email_exists", 409},
    {&ErrInvalidToken, "error.err_invalid_token", 401},
    {&ErrTokenExpired, "error.err_token_expired", 401},
    {&ErrFirstLastNameRequired, "error.err_first_last_name_required", 400},
    {&ErrEmailRequired, "error.err_email_required", 400},
    {&ErrEmailPasswordRequired, "error.err_email_password_required", 400},
    {&ErrTokenRequired, "error.err_token_required", 400},
    {&ErrRefreshTokenRequired, "error.err_refresh_token_required", 400},
    {&ErrInvalidResetToken, "error.err_invalid_reset_token", 400},
    {&ErrResetTokenExpired, "error.err_reset_token_expired", 400},
    {&ErrPasswordsDoNotMatch, "error.err_passwords_do_not_match", 400},
    {&ErrInvalidPassword, "error.err_invalid_password", 400},
    {&ErrTokenPasswordRequired, "error.err_token_password_required", 400},
    {&ErrInvalidVerificationToken, "error.err_invalid_verification_token", 400},
    {&ErrVerificationTokenExpired, "error.err_verification_token_expired", 400},
    {&ErrBadAttribute, "error.err_bad_attribute", 400},
    {&ErrBadField, "error.err_bad_field", 400},
    {&ErrInvalidHTML, "error.err_invalid_html", 400},
    {&ErrRowChanged, "error.err_row_changed", 412},
    {&ErrOpenAIResponseFail, "error.err_openai_response_fail", 503},
    {&ErrOpenAIBadOutput, "error.err_openai_bad_output", 503},
    {&ErrAccountNotApproved, "error.err_account_not_approved", 403},
    {&ErrForbidden, "error.err_forbidden", 403},
    {&ErrTooManyAttempts, "error.err_too_many_attempts", 429},
    {&ErrAccountNotFound, "error.err_account_not_found", 404},
    {&ErrOwnAccount, "error.err_own_account", 409},
    {&ErrAlreadyVerified, "error.err_already_verified", 409},
    {&ErrServiceUnavailable, "error.err_internal_server_error", 503},
    {&ErrCrossSiteRequest, "error.err_cross_site_request", 403},
    {&ErrTooManyRequests, "error.err_too_many_requests", 429},
    {&ErrTooManyTranslations, "error.err_too_many_translations", 429},
    {&ErrJobSameLanguage, "error.err_job_same_language", 400},
    {&ErrJobUnknownLanguage, "error.err_job_unknown_language", 400},
    {&ErrJobEmptySelection, "error.err_job_empty_selection", 400},
    {&ErrJobUnknownProduct, "error.err_job_unknown_product", 400},
    {&ErrJobTooLarge, "error.err_job_too_large", 400},
    {&ErrJobNotFound, "error.err_job_not_found", 404},
    {&ErrJobState, "error.err_job_state", 409},
    {&ErrProposalNotFound, "error.err_proposal_not_found", 400},
    {&ErrProposalReviewed, "error.err_proposal_reviewed", 409},
    {&ErrProposalSourceChanged, "error.err_proposal_source_changed", 409},
    {&ErrProposalTargetChanged, "error.err_proposal_target_changed", 409},
    {&ErrTextTooLong, "error.err_text_too_long", 400},
    {&ErrTextTooLongBytes, "error.err_text_too_long_bytes", 400},
}};

// Scans in table order, so an error that wraps several listed errors takes the entry standing
// first, and reordering rows can change its answer. The array size must equal the number of rows:
// a larger size would leave trailing entries with a null `Err`, which the loop dereferences. The
// returned pointer refers to the static table and stays valid.
const CatalogueEntry* match(const platform::Error& err) {
  for (const auto& entry : kCatalogue) {
    if (err.is(*entry.Err)) return &entry;
  }
  return nullptr;
}

}  // namespace

// The span views the static table, so callers may keep it without owning anything.
std::span<const CatalogueEntry> Catalogue() {
  return kCatalogue;
}

int GetErrorStatus(const platform::Error& err) {
  const auto* entry = match(err);
  return entry == nullptr ? kInternalServerErrorStatus : entry->Status;
}

// A key does not identify an entry: `ErrServiceUnavailable` shares the fallback's key, yet its
// status is 503 where an unlisted error gets 500.
std::string_view GetErrorKey(const platform::Error& err) {
  const auto* entry = match(err);
  return entry == nullptr ? kInternalServerErrorKey : entry->Key;
}

std::string GetErrorCode(const platform::http::Context& ctx, const platform::Error& err,
                         const std::vector<std::string>& params) {
  return i18n::T_(ctx, GetErrorKey(err), params);
}

platform::Status sendErrorText(platform::http::Context& ctx, int status, std::string_view text) {
  ctx.sendJson(status, boost::json::serialize(boost::json::object{{"error", text}}));
  // The result is ok even for a 4xx or 5xx answer, because the error has already been reported to
  // the client through `ctx`.
  return platform::okStatus();
}

platform::Status sendError(platform::http::Context& ctx, const platform::Error& err, int status) {
  // A non-zero `status` replaces only the number; the text still follows `err`. For example,
  // `ErrForbidden` with 0 answers 403, and with 404 it answers 404 with the same text. No `params`
  // are passed, so an error whose text needs them has to go through `GetErrorCode` and
  // `sendErrorText` instead.
  return sendErrorText(ctx, status != 0 ? status : GetErrorStatus(err), GetErrorCode(ctx, err));
}

}  // namespace responseErrors
