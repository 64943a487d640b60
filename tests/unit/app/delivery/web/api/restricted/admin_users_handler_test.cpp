/*
 * Drives the administrator's user routes through a request context and compares the status and
 * JSON error they leave in the response, then checks the JSON form of one user summary. The
 * fixture builds real service objects on null pointers, so a refused request ends in a 4xx and an
 * accepted one in a 500. Each table row picks its route by member pointer and says which
 * administrator id, if one is present, is put into the context before the call.
 */
#include "app/delivery/web/api/restricted/admin_users_handler.hpp"
#include "app/delivery/middleware/auth/auth_middleware.hpp"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include <chrono>
#include <optional>
#include <string>

#include "tests/unit/support/http_fixture.hpp"

namespace restricted {
namespace {

using usersService::UserSummary;

// Requests as the router hands them over, with the guard's local set or not.
class AdminUsersRequest : public testing::Test {
 protected:
  // Runs one route on a fresh exchange, so no row sees the state of another. The route has to
  // return an ok status even when it refuses, because the refusal is read from the written
  // response and not from the returned status.
  testsupport::Answer call(platform::Status (AdminUsersHandler::*route)(platform::http::Context&)
                               const,
                           const std::string& query, std::optional<std::uint64_t> admin,
                           const std::string& body = "") {
    testsupport::HttpExchange x{
        testsupport::makeRequest("POST", query, body.empty() ? "" : "application/json", body),
        platform::http::Method::Post};
    // Without an id the local stays unset, which is what the 401 rows depend on.
    if (admin) x.ctx.set(middleware::kUserIDLocal, *admin);
    EXPECT_TRUE((handler.*route)(x.ctx).ok());
    return x.answer();
  }

  // Members are built from top to bottom and the later ones take the earlier ones as arguments:
  // langs needs texts, email needs cfg and langs, auth needs email, service needs auth, and the
  // handler comes last. Keep this order when adding a member.
  config::Config cfg;
  i18n::TranslationsStore texts;
  langsService::LangService langs{nullptr, texts};
  emailService::EmailService email{cfg.Email, nullptr, langs};
  authService::AuthService auth{cfg, nullptr, email};
  usersService::UsersService service{auth, nullptr};
  AdminUsersHandler handler{service, auth};
};

// Without a database, a 500 shows that the request got past every check to a statement.
TEST_F(AdminUsersRequest, ChecksTheAdministratorThenTheAccountThenTheBodyBeforeAnyStatement) {
  using H = AdminUsersHandler;
  struct Case {
    const char* name;
    platform::Status (H::*route)(platform::http::Context&) const;
    std::string query;
    std::optional<std::uint64_t> admin;
    std::string body;
    int status;
    std::string error;
  };
  // Most refused rows have one thing wrong, so the expected error points at one check. For
  // example, administrator 1 sending the valid role "user" for userID=1 gets 409 for the own
  // account, while the unknown role "owner" for userID=5 gets 400.
  const Case cases[] = {
      {"no administrator", &H::Approve, "userID=5", std::nullopt, "", 401,
       "error.err_not_authenticated"},
      {"no administrator on the list", &H::ListUsers, "", std::nullopt, "", 401,
       "error.err_not_authenticated"},
      {"no account named", &H::Deactivate, "", 1, "", 400, "error.err_bad_attribute"},
      {"an account id that is no number", &H::Reactivate, "userID=5x", 1, "", 400,
       "error.err_bad_attribute"},
      {"a negative account id", &H::ResendVerification, "userID=-5", 1, "", 400,
       "error.err_bad_attribute"},
      {"the key is userID", &H::Approve, "userid=5", 1, "", 400, "error.err_bad_attribute"},
      {"deactivating oneself", &H::Deactivate, "userID=1", 1, "", 409, "error.err_own_account"},
      {"a role change without a body", &H::SetRole, "userID=5", 1, "", 400,
       "error.err_invalid_body"},
      {"a role that is not a string", &H::SetRole, "userID=5", 1, R"({"role":1})", 400,
       "error.err_invalid_body"},
      {"an unknown role", &H::SetRole, "userID=5", 1, R"({"role":"owner"})", 400,
       "error.err_bad_attribute"},
      {"one's own role", &H::SetRole, "userID=1", 1, R"({"role":"user"})", 409,
       "error.err_own_account"},
      {"a bad page size", &H::ListUsers, "limit=101", 1, "", 400, "error.err_bad_attribute"},
      {"a valid role change", &H::SetRole, "userID=5", 1, R"({"role":"admin"})", 500,
       "error.err_internal_server_error"},
      {"a valid list", &H::ListUsers, "query=anna&limit=5&offset=10", 1, "", 500,
       "error.err_internal_server_error"},
  };
  for (const Case& c : cases) {
    const testsupport::Answer a = call(c.route, c.query, c.admin, c.body);
    EXPECT_EQ(a.status, c.status) << c.name;
    // Comparing the whole body means that an additional member fails the row just as a wrong error
    // key does.
    EXPECT_EQ(a.body, R"({"error":")" + c.error + R"("})") << c.name;
  }
}

TEST(UserJson, NamesEveryStateWithNullForWhatNeverHappened) {
  UserSummary u;
  u.ID = 42;
  u.Email = "anna@example.test";
  u.FirstName = "Anna";
  u.LastName = "Nowak";
  u.Role = "user";
  u.Provider = "google";
  u.Lang = "pl";
  u.IsActive = true;
  u.EmailVerified = true;
  u.Approved = true;  // by the domain rule: no record of an approval
  u.CreatedAt = platform::TimePoint{} + std::chrono::seconds(1700000000);
  // The expected time comes from the formatter itself, so this test checks where the time appears
  // and not how it is written.
  const std::string created = platform::formatRFC3339Nano(u.CreatedAt);
  // The comparison is on text, so the order of the members is part of what is fixed. The three
  // optional values that are unset must appear as null and not be left out.
  EXPECT_EQ(boost::json::serialize(userJson(u)),
            R"({"user_id":42,"email":"anna@example.test","first_name":"Anna","last_name":"Nowak",)"
            R"("role":"user","provider":"google","lang":"pl","is_active":true,)"
            R"("email_verified":true,"approved":true,"approved_at":null,"approved_by":null,)"
            R"("last_login_at":null,"created_at":")" +
                created + R"("})");

  // The added 1.5 seconds make the approval time differ from the creation time, so mixing up the
  // two fields would show.
  u.ApprovedAt = u.CreatedAt + std::chrono::milliseconds(1500);
  u.ApprovedBy = 7;
  u.LastLoginAt = u.CreatedAt;
  const auto o = userJson(u);
  EXPECT_EQ(o.at("approved_at").as_string(), platform::formatRFC3339Nano(*u.ApprovedAt));
  // as_uint64 accepts just a number stored as unsigned, so this also fixes the kind of the JSON
  // value.
  EXPECT_EQ(o.at("approved_by").as_uint64(), 7u);
  EXPECT_EQ(o.at("last_login_at").as_string(), created);
}

}  // namespace
}  // namespace restricted
