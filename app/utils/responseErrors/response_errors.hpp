#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.hpp"
#include "platform/http/context.hpp"

/// The domain errors that services return and handlers report, with their statuses and the
/// translation keys of the texts clients read.
namespace responseErrors {

inline const platform::Error ErrInvalidBody = platform::Error::make("invalid request body");
inline const platform::Error ErrInvalidCredentials =
    platform::Error::make("invalid email or password");
inline const platform::Error ErrNotAuthenticated = platform::Error::make("not authenticated");
inline const platform::Error ErrUserNotFound = platform::Error::make("user not found");
inline const platform::Error ErrUserInactive = platform::Error::make("user account is inactive");
inline const platform::Error ErrEmailNotVerified = platform::Error::make("email not verified");
inline const platform::Error ErrEmailExists = platform::Error::make("email already exists");
inline const platform::Error ErrInvalidToken = platform::Error::make("invalid token");
inline const platform::Error ErrTokenExpired = platform::Error::make("token has expired");
inline const platform::Error ErrFirstLastNameRequired =
    platform::Error::make("first and last name is required");
inline const platform::Error ErrEmailRequired = platform::Error::make("email is required");
inline const platform::Error ErrEmailPasswordRequired =
    platform::Error::make("email and password are required");
inline const platform::Error ErrTokenRequired = platform::Error::make("token is required");
inline const platform::Error ErrRefreshTokenRequired =
    platform::Error::make("refresh token is required");
inline const platform::Error ErrInvalidResetToken = platform::Error::make("invalid reset token");
inline const platform::Error ErrResetTokenExpired =
    platform::Error::make("reset token has expired");
inline const platform::Error ErrPasswordsDoNotMatch =
    platform::Error::make("passwords do not match");
inline const platform::Error ErrInvalidPassword = platform::Error::make(
    "password must be at least 10 characters long and contain at least one lowercase letter, "
    "one uppercase letter, and one digit");
inline const platform::Error ErrTokenPasswordRequired =
    platform::Error::make("token and password are required");
inline const platform::Error ErrInvalidVerificationToken =
    platform::Error::make("invalid verification token");
inline const platform::Error ErrVerificationTokenExpired =
    platform::Error::make("verification token has expired");
inline const platform::Error ErrBadAttribute = platform::Error::make("bad attribute");
inline const platform::Error ErrBadField = platform::Error::make("this field can not be updated");
inline const platform::Error ErrInvalidHTML = platform::Error::make("text is not in html format");
/// A conditional save found its row missing or changed since the version it names was read.
inline const platform::Error ErrRowChanged =
    platform::Error::make("the row was changed since it was read");
inline const platform::Error ErrOpenAIResponseFail =
    platform::Error::make("OpenAI responded with failure");
inline const platform::Error ErrOpenAIBadOutput =
    platform::Error::make("OpenAI response does not obey the format");
inline const platform::Error ErrAccountNotApproved =
    platform::Error::make("account is waiting for approval");
inline const platform::Error ErrForbidden = platform::Error::make("administrator role required");
inline const platform::Error ErrTooManyAttempts =
    platform::Error::make("too many failed sign-in attempts");
inline const platform::Error ErrAccountNotFound = platform::Error::make("account not found");
/// An administrator asked to deactivate their own account or change their own role: there must
/// always be an administrator left who can undo a change.
inline const platform::Error ErrOwnAccount =
    platform::Error::make("administrators cannot deactivate themselves or change their own role");
inline const platform::Error ErrAlreadyVerified =
    platform::Error::make("email address already verified");
/// The database could not be asked; the client is told to try again, not that it is signed out.
inline const platform::Error ErrServiceUnavailable =
    platform::Error::make("service temporarily unavailable");
inline const platform::Error ErrCrossSiteRequest =
    platform::Error::make("request from another site refused");
inline const platform::Error ErrTooManyRequests = platform::Error::make("too many requests");
inline const platform::Error ErrTooManyTranslations =
    platform::Error::make("too many machine translations at once");
inline const platform::Error ErrJobSameLanguage =
    platform::Error::make("a target language equals the source language");
inline const platform::Error ErrJobUnknownLanguage =
    platform::Error::make("unknown or inactive language");
inline const platform::Error ErrJobEmptySelection =
    platform::Error::make("the job selects no products");
inline const platform::Error ErrJobUnknownProduct =
    platform::Error::make("a product has no text in the source language");
inline const platform::Error ErrJobTooLarge = platform::Error::make("the job is too large");
inline const platform::Error ErrJobNotFound = platform::Error::make("translation job not found");
inline const platform::Error ErrJobState =
    platform::Error::make("the job's state does not allow this");
/// A review names a proposal that the job does not have.
inline const platform::Error ErrProposalNotFound =
    platform::Error::make("translation proposal not found");
/// A proposal was accepted or rejected already, perhaps by someone else a moment ago.
inline const platform::Error ErrProposalReviewed =
    platform::Error::make("the proposal was already reviewed");
/// The source text a proposal was made from is no longer the source field's text.
inline const platform::Error ErrProposalSourceChanged =
    platform::Error::make("the source text changed since this proposal was made");
/// The target field no longer holds the text it held when the proposal was made; its client
/// text names the language.
inline const platform::Error ErrProposalTargetChanged =
    platform::Error::make("the target text changed since this proposal was made");

/// A saved text is longer than its column holds; its client text names the field, the text's
/// length and the limit in characters.
inline const platform::Error ErrTextTooLong =
    platform::Error::make("the text is longer than its field holds");
/// As `ErrTextTooLong` for a TEXT column, whose limit counts bytes.
inline const platform::Error ErrTextTooLongBytes =
    platform::Error::make("the text takes more bytes than its field holds");
/// The translation key for every error outside the catalogue.
inline constexpr std::string_view kInternalServerErrorKey = "error.err_internal_server_error";
/// The status for every error outside the catalogue.
inline constexpr int kInternalServerErrorStatus = 500;

/// One catalogue entry: the error, the key of its client text and its HTTP status.
struct CatalogueEntry {
  const platform::Error* Err;
  std::string_view Key;
  int Status;
};

/// The catalogue in the order in which errors are matched against it.
std::span<const CatalogueEntry> Catalogue();

/// The status of the first entry that `err` is or wraps; 500 when none.
int GetErrorStatus(const platform::Error& err);

/// The key of the first entry that `err` is or wraps; `kInternalServerErrorKey` when none.
std::string_view GetErrorKey(const platform::Error& err);

/// The client text for `err`: the translation, in the request's language, of the key of the
/// first entry that `err` is or wraps ("error.err_internal_server_error" when none), formatted
/// with `params`; the key itself when no translation is loaded.
std::string GetErrorCode(const platform::http::Context& ctx, const platform::Error& err,
                         const std::vector<std::string>& params = {});

/// Answers {"error": text} with `status`: the one shape of every error answer.
platform::Status sendErrorText(platform::http::Context& ctx, int status, std::string_view text);

/// Answers {"error": `GetErrorCode`} with `GetErrorStatus`, or with `status` when it is not 0.
platform::Status sendError(platform::http::Context& ctx, const platform::Error& err,
                           int status = 0);

}  // namespace responseErrors
