/*
 * Checks how errors become HTTP answers. A hand-written list of errors, messages, keys and
 * statuses is held against Catalogue(), then the lookups GetErrorStatus and GetErrorCode are run
 * on plain, wrapped and foreign errors. The last tests load translations and follow an error
 * through to the status, header and JSON body that sendError and sendErrorText write. The language
 * and its texts reach these calls through a value set on the request context.
 */
#include "app/utils/responseErrors/response_errors.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "app/utils/i18n/translations_store.hpp"
#include "tests/unit/support/http_fixture.hpp"

namespace responseErrors {
namespace {

// One expected catalogue entry. The error is held by address because the table test compares
// identity, not text.
struct CatalogueCase {
  const platform::Error* err;
  std::string message;
  // Doubles as the client text when no translation is found. It need not be unique:
  // ErrServiceUnavailable shares its key with the fallback for unknown errors, so those two differ
  // only in status, 503 against 500.
  std::string key;
  int status;
};

// The expected catalogue, in matching order.
const std::vector<CatalogueCase>& expected() {
  // A new catalogue entry needs a line here at the same position, since the table test compares
  // index by index and also the sizes.
  static const std::vector<CatalogueCase> cases{
      {&ErrInvalidBody, "invalid request body", "error.err_invalid_body", 400},
      {&ErrInvalidCredentials, "invalid email or password", "error.err_invalid_credentials", 401},
      {&ErrNotAuthenticated, "not authenticated", "error.err_not_authenticated", 401},
      {&ErrUserNotFound, "user not found", "error.err_user_not_found", 400},
      {&ErrUserInactive, "user account is inactive", "error.err_user_inactive", 400},
      {&ErrEmailNotVerified, "email not verified", "error.err_email_not_verified", 400},
      {&ErrEmailExists, "email already exists", "error.err_email_exists", 409},
      {&ErrInvalidToken, "invalid token", "error.err_invalid_token", 401},
      {&ErrTokenExpired, "token has expired", "error.err_token_expired", 401},
      {&ErrFirstLastNameRequired, "first and last name is required",
       "error.err_first_last_name_required", 400},
      {&ErrEmailRequired, "email is required", "error.err_email_required", 400},
      {&ErrEmailPasswordRequired, "email and password are required",
       "error.err_email_password_required", 400},
      {&ErrTokenRequired, "token is required", "error.err_token_required", 400},
      {&ErrRefreshTokenRequired, "refresh token is required", "error.err_refresh_token_required",
       400},
      {&ErrInvalidResetToken, "invalid reset token", "error.err_invalid_reset_token", 400},
      {&ErrResetTokenExpired, "reset token has expired", "error.err_reset_token_expired", 400},
      {&ErrPasswordsDoNotMatch, "passwords do not match", "error.err_passwords_do_not_match", 400},
      {&ErrInvalidPassword,
       "password must be at least 10 characters long and contain at least one lowercase letter, "
       "one uppercase letter, and one digit",
       "error.err_invalid_password", 400},
      {&ErrTokenPasswordRequired, "token and password are required",
       "error.err_token_password_required", 400},
      {&ErrInvalidVerificationToken, "invalid verification token",
       "error.err_invalid_verification_token", 400},
      {&ErrVerificationTokenExpired, "verification token has expired",
       "error.err_verification_token_expired", 400},
      {&ErrBadAttribute, "bad attribute", "error.err_bad_attribute", 400},
      {&ErrBadField, "this field can not be updated", "error.err_bad_field", 400},
      {&ErrInvalidHTML, "text is not in html format", "error.err_invalid_html", 400},
      {&ErrRowChanged, "the row was changed since it was read", "error.err_row_changed", 412},
      {&ErrOpenAIResponseFail, "OpenAI responded with failure", "error.err_openai_response_fail",
       503},
      {&ErrOpenAIBadOutput, "OpenAI response does not obey the format",
       "error.err_openai_bad_output", 503},
      {&ErrAccountNotApproved, "account is waiting for approval", "error.err_account_not_approved",
       403},
      {&ErrForbidden, "administrator role required", "error.err_forbidden", 403},
      {&ErrTooManyAttempts, "too many failed sign-in attempts", "error.err_too_many_attempts", 429},
      {&ErrAccountNotFound, "account not found", "error.err_account_not_found", 404},
      {&ErrOwnAccount, "administrators cannot deactivate themselves or change their own role",
       "error.err_own_account", 409},
      {&ErrAlreadyVerified, "email address already verified", "error.err_already_verified", 409},
      {&ErrServiceUnavailable, "service temporarily unavailable", "error.err_internal_server_error",
       503},
      {&ErrCrossSiteRequest, "request from another site refused", "error.err_cross_site_request",
       403},
      {&ErrTooManyRequests, "too many requests", "error.err_too_many_requests", 429},
      {&ErrTooManyTranslations, "too many machine translations at once",
       "error.err_too_many_translations", 429},
      {&ErrJobSameLanguage, "a target language equals the source language",
       "error.err_job_same_language", 400},
      {&ErrJobUnknownLanguage, "unknown or inactive language", "error.err_job_unknown_language",
       400},
      {&ErrJobEmptySelection, "the job selects no products", "error.err_job_empty_selection", 400},
      {&ErrJobUnknownProduct, "a product has no text in the source language",
       "error.err_job_unknown_product", 400},
      {&ErrJobTooLarge, "the job is too large", "error.err_job_too_large", 400},
      {&ErrJobNotFound, "translation job not found", "error.err_job_not_found", 404},
      {&ErrJobState, "the job's state does not allow this", "error.err_job_state", 409},
      {&ErrProposalNotFound, "translation proposal not found", "error.err_proposal_not_found", 400},
      {&ErrProposalReviewed, "the proposal was already reviewed", "error.err_proposal_reviewed",
       409},
      {&ErrProposalSourceChanged, "the source text changed since this proposal was made",
       "error.err_proposal_source_changed", 409},
      {&ErrProposalTargetChanged, "the target text changed since this proposal was made",
       "error.err_proposal_target_changed", 409},
      {&ErrTextTooLong, "the text is longer than its field holds", "error.err_text_too_long", 400},
      {&ErrTextTooLongBytes, "the text takes more bytes than its field holds",
       "error.err_text_too_long_bytes", 400},
  };
  return cases;
}

class ErrorCatalogue : public testing::Test, protected testsupport::HttpExchange {
 protected:
  // The request's language value points at this store. The fixture is made anew for each test, so
  // neither loaded texts nor a language carry over.
  i18n::TranslationsStore texts;
};

TEST_F(ErrorCatalogue, TableMatchesMessagesKeysAndStatusesInOrder) {
  const auto table = Catalogue();
  // Has to stop the test on a mismatch: the loop runs to the table's size and would otherwise
  // index past the end of a shorter expected list.
  ASSERT_EQ(table.size(), expected().size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto& want = expected()[i];
    SCOPED_TRACE(want.key);
    // Compares addresses, so an equal message on another error object does not pass.
    EXPECT_EQ(table[i].Err, want.err);
    EXPECT_EQ(want.err->text(), want.message);
    EXPECT_EQ(table[i].Key, want.key);
    EXPECT_EQ(table[i].Status, want.status);
  }
}

// Callers add context by wrapping, and the lookup has to find the catalogue error beneath it at
// either depth tried here.
TEST_F(ErrorCatalogue, EveryErrorPlainOrWrappedMapsToItsEntry) {
  // No translations loaded: the client text is the key itself.
  ctx.set(i18n::kRequestLanguage, {1, &texts});
  for (const auto& want : expected()) {
    SCOPED_TRACE(want.key);
    const platform::Error once = platform::Error::wrap("failed to create user: %w", *want.err);
    const platform::Error twice = platform::Error::wrap("service: %w", once);
    // The bare error, one wrap and two wraps have to give the same status and key, although their
    // own texts differ.
    for (const auto* err : {want.err, &once, &twice}) {
      EXPECT_EQ(GetErrorStatus(*err), want.status);
      EXPECT_EQ(GetErrorCode(ctx, *err), want.key);
    }
  }
}

// An error is recognised by being, or wrapping, a catalogue error and not by its message. The
// first error here copies the text of ErrInvalidCredentials, yet gets 500 and not 401.
TEST_F(ErrorCatalogue, OtherErrorsAreInternal) {
  const auto driver = platform::Error::make("invalid email or password");  // same text, other value
  const auto wrapped = platform::Error::wrap("database error: %w", driver);
  for (const auto* err : {&driver, &wrapped}) {
    EXPECT_EQ(GetErrorStatus(*err), 500);
    // No language is set in this test, so the fallback's key comes back untranslated.
    EXPECT_EQ(GetErrorCode(ctx, *err), "error.err_internal_server_error");
  }
}

TEST_F(ErrorCatalogue, CodeIsTranslatedInRequestLanguage) {
  // Builds a row for language 2. The component "error" and the row's key together answer to the
  // dotted catalogue key, so err_email_exists here serves error.err_email_exists.
  auto row = [](std::string key, std::string data) {
    model::Translation t;
    t.LangID = 2;
    t.Key = std::move(key);
    t.Data = std::move(data);
    t.Scope = model::Scope{1, "Backend"};
    t.Component = model::Component{1, "error"};
    return t;
  };
  ASSERT_TRUE(texts
                  .LoadTranslations({row("err_email_exists", "Adres zajęty"),
                                     row("err_internal_server_error", "Błąd serwera")})
                  .ok());
  // Wrapped on purpose: the translation has to be that of the inner error, without the added
  // context reaching the client.
  const auto wrapped = platform::Error::wrap("failed to create user: %w", ErrEmailExists);
  EXPECT_EQ(GetErrorCode(ctx, wrapped), "error.err_email_exists");  // no language in the request
  ctx.set(i18n::kRequestLanguage, {2, &texts});
  EXPECT_EQ(GetErrorStatus(wrapped), 409);
  EXPECT_EQ(GetErrorCode(ctx, wrapped), "Adres zajęty");
  // An error outside the catalogue is translated too, through the key of the internal server
  // error.
  EXPECT_EQ(GetErrorCode(ctx, platform::Error::make("boom")), "Błąd serwera");
  // The language is set, but no row was loaded for this error, so its key is returned.
  EXPECT_EQ(GetErrorCode(ctx, ErrInvalidBody), "error.err_invalid_body");
}

// Every error answer is {"error": text}: the catalogue's status unless the caller names one, the
// text translated in the request's language, JSON escaping applied.
TEST_F(ErrorCatalogue, ErrorAnswersCarryTheStatusAndTextAsJson) {
  model::Translation t;
  t.LangID = 1;
  t.Key = "err_email_exists";
  // The quotation marks have to arrive escaped in the body, while the Polish letters stay as they
  // are.
  t.Data = "Adres \"zajęty\"";
  t.Scope = model::Scope{1, "Backend"};
  t.Component = model::Component{1, "error"};
  ASSERT_TRUE(texts.LoadTranslations({t}).ok());
  ctx.set(i18n::kRequestLanguage, {1, &texts});
  struct Case {
    const char* name;
    // Held as a function so that sending happens inside the loop, after the response has been
    // reset.
    std::function<platform::Status()> send;
    int status;
    std::string body;
  };
  // Naming status 400 replaces the catalogue's 409 but leaves the translated text alone. The plain
  // text case sends its words and its 401 unchanged, although the same words are the message of
  // ErrUserNotFound, whose status is 400.
  const Case cases[] = {
      {"catalogue status", [&] { return sendError(ctx, ErrEmailExists); }, 409,
       R"({"error":"Adres \"zajęty\""})"},
      {"named status", [&] { return sendError(ctx, ErrEmailExists, 400); }, 400,
       R"({"error":"Adres \"zajęty\""})"},
      {"outside the catalogue", [&] { return sendError(ctx, platform::Error::make("boom")); }, 500,
       R"({"error":"error.err_internal_server_error"})"},
      {"plain text", [&] { return sendErrorText(ctx, 401, "user not found"); }, 401,
       R"({"error":"user not found"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one response; without the reset, a status, body or header left by the
    // previous case could satisfy the checks.
    res.reset();
    // The returned status tells whether the answer was written, not what it says: sending an error
    // answer is itself a success.
    ASSERT_TRUE(c.send().ok());
    EXPECT_EQ(res.status, c.status);
    EXPECT_EQ(res.body, c.body);
    // A missing header becomes an empty string here and fails the comparison, rather than being
    // read from an empty optional.
    EXPECT_EQ(res.headers.get("Content-Type").value_or(""), "application/json; charset=utf-8");
  }
}

}  // namespace
}  // namespace responseErrors
