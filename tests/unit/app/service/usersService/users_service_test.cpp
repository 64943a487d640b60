/*
 * Checks the parsing of role names and the refusals that protect an administrator's own account.
 * The service is built on null database pointers, so a call either stops at a check or fails at
 * its first statement, and the kind of error tells which.
 */
#include "app/service/usersService/users_service.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "app/utils/responseErrors/response_errors.hpp"

namespace usersService {
namespace {

TEST(ParseRole, KnowsExactlyTheTwoRoles) {
  EXPECT_EQ(parseRole("user"), std::optional<std::string_view>("user"));
  EXPECT_EQ(parseRole("admin"), std::optional<std::string_view>("admin"));
  // Matching is exact: other letter case, surrounding spaces and near misses give no role.
  for (const std::string_view text : {"", "Admin", "ADMIN", " admin", "admin ", "root", "users"})
    EXPECT_EQ(parseRole(text), std::nullopt) << '"' << text << '"';
}

// Without a database, a database error shows that a call got past the checks that need none.
TEST(UsersService, RefusesChangesToTheOwnAccountAndUnknownRolesBeforeAnyStatement) {
  config::Config cfg;
  i18n::TranslationsStore texts;
  const langsService::LangService langs(nullptr, texts);
  const emailService::EmailService email(cfg.Email, nullptr, langs);
  const authService::AuthService auth(cfg, nullptr, email);
  const UsersService service(auth, nullptr);
  struct Case {
    const char* name;
    platform::Result<UserSummary> result;
    const platform::Error* want;  // null: a database error
  };
  // The first id is the account to change and the last the one acting. All calls run while this
  // array is built. The unknown role on one's own account must give ErrBadAttribute, which fixes
  // the order: the role is checked before the ownership.
  const Case cases[] = {
      {"deactivate oneself", service.Deactivate(7, 7), &responseErrors::ErrOwnAccount},
      {"demote oneself", service.SetRole(7, "user", 7), &responseErrors::ErrOwnAccount},
      {"promote oneself", service.SetRole(7, "admin", 7), &responseErrors::ErrOwnAccount},
      {"an unknown role, also for oneself", service.SetRole(7, "owner", 7),
       &responseErrors::ErrBadAttribute},
      {"deactivate another", service.Deactivate(8, 7), nullptr},
      {"demote another", service.SetRole(8, "user", 7), nullptr},
      {"reactivate oneself is no refusal", service.Reactivate(7, 7), nullptr},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.result.ok()) << c.name;
    if (c.want != nullptr) {
      EXPECT_TRUE(c.result.error().is(*c.want)) << c.name << ": " << c.result.error().text();
    } else {
      EXPECT_EQ(responseErrors::GetErrorStatus(c.result.error()), 500)
          << c.name << ": " << c.result.error().text();
    }
  }
}

}  // namespace
}  // namespace usersService
