/*
 * Checks how configuration records are filled from environment variables, with a Lookup backed by
 * a map in place of the real environment. The LoadCase table runs the whole of load() and compares
 * its sections and log lines with a default record on which each case has made its changes. The
 * later tests go one layer down: to a nested record, the tag parser, the text conversions and the
 * two loaders with rules of their own. In the tagged sections a bad value ends the loading of its
 * section and is logged, while the sections after it still load; the translation job settings fall
 * back one by one instead.
 */
#include "app/config/config.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <ostream>
#include <sstream>

namespace config {
namespace {

using namespace std::chrono_literals;
using Env = std::map<std::string, std::string>;

// The closure owns the map, so the Lookup stays usable after the argument is gone. A missing name
// gives nullopt and a name set to "" gives an empty string; the cases for APP_NAME and I18N_LANGS
// depend on that difference.
Lookup fromMap(Env env) {
  return [env = std::move(env)](const std::string& name) -> std::optional<std::string> {
    const auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
}

// The record an empty environment gives.
Config defaults() {
  // Fields not assigned below, such as the whole of Auth, keep what a fresh Config holds, and the
  // comparisons expect load() to leave them so.
  Config c;
  c.Server = {3000, "0.0.0.0"};
  // The values go by position here and in the records below, so a member added or moved in one of
  // these structs shifts them.
  c.Database = {"localhost", 0, "", "", "", "disable", 10, 100, 1h};
  c.OAuth.Google.AuthURL = "https://accounts.google.com/o/oauth2/auth";
  c.OAuth.Google.TokenURL = "https://oauth2.googleapis.com/token";
  c.OAuth.Google.UserInfoURL = "https://www.googleapis.com/oauth2/v2/userinfo";
  c.App = {"Brevando", "1.0.0", "development", "http://localhost:5173"};
  c.Email = {"localhost",
             587,
             "",
             "",
             "noreply@brevando.local",
             "Brevando",
             "admin@brevando.local",
             false,
             5s,
             10min,
             24h,
             2s};
  c.I18n.Langs = {"en", "pl"};
  c.I18n.TranslationsSyncSeconds = 2;
  c.Pdf.ServerUrl = "http://localhost:8000";
  c.Safety.TranslationsReloadPerMinute = 60;
  // The first three durations are the header, body and idle timeouts, in the order they are
  // loaded; BadServerLimitLeavesTheLaterOnesZero relies on that order.
  c.Limits = {60s, 60s, 75s, 60s, 4096, 512, 32, 1024};
  return c;
}

// The messages of the log lines in `captured`, without their date and time prefix.
std::vector<std::string> logMessages(const std::string& captured) {
  // Only the length of this sample counts: ten characters of date, eight of time and two spaces
  // make 20.
  constexpr size_t kPrefix = std::string_view("2026/01/31 09:05:07 ").size();
  std::vector<std::string> messages;
  std::istringstream in(captured);
  for (std::string line; std::getline(in, line);) {
    // A line no longer than the prefix is kept whole: substr would throw on a shorter one, and
    // this way stray output still shows up in the comparison.
    messages.push_back(line.size() > kPrefix ? line.substr(kPrefix) : line);
  }
  return messages;
}

// One run of load(). The name also becomes the name of the generated test, so it may hold only
// letters, digits and underscores and must be unique in the table.
struct LoadCase {
  std::string name;
  Env env;
  // May be null when the defaults are expected unchanged; the test checks for that before the
  // call.
  std::function<void(Config&)> changes;  // applied to the defaults to give the expected record
  // The expected messages in order, without time stamps; an empty list means that nothing may be
  // logged.
  std::vector<std::string> log;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LoadCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const LoadCase& c, std::ostream* os) {
  *os << c.name;
}

class ConfigLoadTest : public testing::TestWithParam<LoadCase> {};

TEST_P(ConfigLoadTest, BuildsRecordAndLogsFailingSections) {
  Config expected = defaults();
  if (GetParam().changes) GetParam().changes(expected);

  // The capture covers load() alone and ends before the first EXPECT, so that failure messages are
  // not swallowed by it.
  testing::internal::CaptureStderr();
  const Config got = load(fromMap(GetParam().env));
  const std::string captured = testing::internal::GetCapturedStderr();

  // Comparing section by section makes a failure name the section that differs. OpenAI and
  // TranslationJobs are compared in tests of their own further down.
  EXPECT_EQ(got.Server, expected.Server);
  EXPECT_EQ(got.Database, expected.Database);
  EXPECT_EQ(got.Auth, expected.Auth);
  EXPECT_EQ(got.OAuth, expected.OAuth);
  EXPECT_EQ(got.App, expected.App);
  EXPECT_EQ(got.Email, expected.Email);
  EXPECT_EQ(got.I18n, expected.I18n);
  EXPECT_EQ(got.Pdf, expected.Pdf);
  EXPECT_EQ(got.Safety, expected.Safety);
  EXPECT_EQ(got.Limits, expected.Limits);
  // The whole list is compared, so an extra, missing or reordered message fails the case as well.
  EXPECT_EQ(logMessages(captured), GetParam().log);
}

// Each case sets only the variables it is about; the rest of the expected record comes from
// defaults(), which also shows that a failure in one section does not spill into another.
INSTANTIATE_TEST_SUITE_P(
    Environment, ConfigLoadTest,
    testing::Values(
        LoadCase{"EmptyEnvironmentGivesDefaults", {}, nullptr, {}},
        LoadCase{"ValuesOverrideDefaults",
                 {{"SERVER_PORT", "5000"},
                  {"DB_PORT", "3306"},
                  {"SSLMode", "require"},
                  {"MaxIdleConns", "25"},
                  {"ConnMaxLifetime", "90m"},
                  {"MaxOpenConns", "0"},
                  {"AUTH_JWT_EXPIRATION", "900"},
                  {"Scopes", "a, b,,c "},
                  {"EMAIL_ENABLED", "true"},
                  {"I18N_LANGS", ""},
                  {"PRODUCT_HTML_IFRAME_HOSTS", "www.youtube.com, player.vimeo.com"},
                  {"TRANSLATIONS_RELOAD_PER_MINUTE", "0"},
                  {"TRUSTED_PROXIES", "10.0.0.5, 127.0.0.1"},
                  {"SERVER_STOP_DELAY_SECONDS", "12"},
                  {"TRANSLATIONS_SYNC_SECONDS", "0"}},
                 [](Config& c) {
                   c.Server.Port = 5000;
                   c.Server.TrustedProxies = {"10.0.0.5", "127.0.0.1"};
                   c.Server.StopDelaySeconds = 12;
                   c.I18n.TranslationsSyncSeconds = 0;
                   c.Database.Port = 3306;
                   c.Database.SSLMode = "require";
                   c.Database.MaxIdleConns = 25;
                   c.Database.ConnMaxLifetime = 90min;
                   // An explicit 0 is a value like any other and does not bring the default back.
                   c.Database.MaxOpenConns = 0;
                   c.Auth.JWTExpiration = 900;
                   // Items are trimmed and empty ones dropped: "a, b,,c " has four parts between
                   // its commas and gives three scopes.
                   c.OAuth.Google.Scopes = {"a", "b", "c"};
                   c.Email.Enabled = true;
                   // The variable is set but empty, so the list is empty and not the default of en
                   // and pl.
                   c.I18n.Langs = {};
                   c.Safety.ProductHTMLIframeHosts = {"www.youtube.com", "player.vimeo.com"};
                   c.Safety.TranslationsReloadPerMinute = 0;
                 },
                 {}},
        LoadCase{"ServerLimitsFromTheEnvironment",
                 {{"SERVER_HEADER_TIMEOUT", "2s"},
                  {"SERVER_IDLE_TIMEOUT", "500ms"},
                  {"SERVER_MAX_CONNECTIONS_PER_CLIENT", "8"},
                  {"SERVER_BODY_SPOOL_MIB", "16"}},
                 [](Config& c) {
                   c.Limits.HeaderTimeout = 2s;
                   c.Limits.IdleTimeout = 500ms;
                   c.Limits.MaxConnectionsPerClient = 8;
                   c.Limits.BodySpoolMiB = 16;
                 },
                 {}},
        LoadCase{"BadServerLimitLeavesTheLaterOnesZero",
                 {{"SERVER_HEADER_TIMEOUT", "2s"}, {"SERVER_SEND_TIMEOUT", "soon"}},
                 [](Config& c) {
                   // The section is cleared first, then the fields loaded before the bad one are
                   // put back: the header timeout from the environment, the body and idle timeouts
                   // from their defaults. The send timeout "soon" stops the loading, so that field
                   // and the sizes and counts after it stay zero.
                   c.Limits = {};
                   c.Limits.HeaderTimeout = 2s;
                   c.Limits.BodyTimeout = 60s;
                   c.Limits.IdleTimeout = 75s;
                 },
                 {"ERROR not possible to load env variables for server limits : env "
                  "SERVER_SEND_TIMEOUT: invalid duration \"soon\""}},
        LoadCase{"PresentButEmptyTextBeatsDefault",
                 {{"APP_NAME", ""}},
                 [](Config& c) { c.App.Name = ""; },
                 {}},
        LoadCase{"BadReloadRateIsLoggedAndKeepsTheIframeHosts",
                 {{"PRODUCT_HTML_IFRAME_HOSTS", "www.youtube.com"},
                  {"TRANSLATIONS_RELOAD_PER_MINUTE", "ten"}},
                 [](Config& c) {
                   c.Safety.ProductHTMLIframeHosts = {"www.youtube.com"};
                   // The rate is 0 and not its default of 60: a text that does not parse leaves
                   // the field as it was before loading. The hosts survive because they are read
                   // earlier.
                   c.Safety.TranslationsReloadPerMinute = 0;
                 },
                 {"ERROR not possible to load env variables for safety : env "
                  "TRANSLATIONS_RELOAD_PER_MINUTE: invalid integer \"ten\""}},
        LoadCase{"BadServerPortLeavesWholeServerSectionZero",
                 {{"SERVER_PORT", "abc"}, {"SERVER_HOST", "127.0.0.1"}},
                 [](Config& c) { c.Server = {}; },
                 {"ERROR not possible to load env variables for server : env SERVER_PORT: "
                  "invalid integer \"abc\""}},
        LoadCase{"BadDatabasePortLeavesLaterFieldsZero",
                 {{"DB_HOST", "db"}, {"DB_PORT", "abc"}, {"DB_USER", "u"}, {"DB_NAME", "shop"}},
                 [](Config& c) {
                   // The host is read before the port and stays. The user and the name are set in
                   // the environment but come after the bad port, so they are never reached, and
                   // neither are defaults such as "disable" or the lifetime of one hour.
                   c.Database = {};
                   c.Database.Host = "db";
                 },
                 {"ERROR not possible to load env variables for database : env DB_PORT: "
                  "invalid integer \"abc\""}},
        LoadCase{"LifetimeWithoutUnitIsDatabaseError",
                 {{"ConnMaxLifetime", "90"}},
                 [](Config& c) { c.Database.ConnMaxLifetime = 0ns; },
                 {"ERROR not possible to load env variables for database : env "
                  "ConnMaxLifetime: missing unit in duration \"90\""}},
        LoadCase{"BadAuthExpirationKeepsEarlierSecret",
                 {{"AUTH_JWT_SECRET", "s3cret"},
                  {"AUTH_JWT_EXPIRATION", "1h"},
                  {"AUTH_REFRESH_EXPIRATION", "60"}},
                 [](Config& c) {
                   // The refresh expiration of "60" is valid, yet it comes after the bad field and
                   // so remains 0.
                   c.Auth = {"s3cret", 0, 0};
                 },
                 {"ERROR not possible to load env variables for auth : env "
                  "AUTH_JWT_EXPIRATION: invalid integer \"1h\""}},
        LoadCase{"SeveralBadSectionsAreEachLoggedInLoadOrder",
                 {{"EMAIL_ENABLED", "yes"},
                  {"EMAIL_SMTP_USER", "mailer"},
                  {"SERVER_PORT", "99999999999999999999"},
                  {"DB_PORT", "-"},
                  {"APP_VERSION", "2.0.0"}},
                 [](Config& c) {
                   // The port is the first field of its section, so nothing of the section is
                   // filled. The log names the database before the server because load() takes the
                   // sections in that order, whatever the order of the variables here.
                   c.Server = {};
                   c.Database = {};
                   // This is the default, already stored when the port "-" stopped the section.
                   c.Database.Host = "localhost";
                   // Enabled needs no change here, as it is false both by default and after a
                   // failed conversion.
                   c.Email.SMTPUser = "mailer";
                   // The fields after the bad one stay zero: mail is off anyway.
                   c.Email.RetryInitial = c.Email.RetryMax = c.Email.GiveUpAfter =
                       c.Email.OutboxPoll = 0ns;
                   // Three failed sections do not keep this one from loading.
                   c.App.Version = "2.0.0";
                 },
                 {"ERROR not possible to load env variables for database : env DB_PORT: "
                  "invalid integer \"-\"",
                  "ERROR not possible to load env variables for server : env SERVER_PORT: "
                  "integer out of range \"99999999999999999999\"",
                  "ERROR not possible to load env variables for email : env EMAIL_ENABLED: "
                  "invalid boolean \"yes\""}}),
    [](const testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

// The Google record inside OAuthConfig is reached although the outer member carries no variable
// name: loadEnv goes down into it and fills its fields from the same lookup.
TEST(ConfigLoadEnv, FillsNestedRecordWithoutTag) {
  OAuthConfig oauth;
  const platform::Status status =
      loadEnv(oauth, fromMap({{"Scopes", "email,profile"}, {"OAUTH_GOOGLE_CLIENT_ID", "id"}}));
  ASSERT_TRUE(status.ok()) << status.error().text();
  EXPECT_EQ(oauth.Google.ClientID, "id");
  EXPECT_EQ(oauth.Google.Scopes, (std::vector<std::string>{"email", "profile"}));
  // An unset variable gets its default in the nested record too.
  EXPECT_EQ(oauth.Google.TokenURL, "https://oauth2.googleapis.com/token");
}

TEST(ConfigParseEnvTag, SplitsAtFirstCommaOnly) {
  // The text after the first comma is the default and may hold commas itself, as in
  // "I18N_LANGS,en,pl", whose default is "en,pl". No comma means no default at all, while "NAME,"
  // has a default that is empty; the two must stay distinct.
  const std::vector<std::pair<std::string, EnvTag>> cases = {
      {"SERVER_PORT,3000", {"SERVER_PORT", "3000"}},
      {"DB_PORT", {"DB_PORT", std::nullopt}},
      {"I18N_LANGS,en,pl", {"I18N_LANGS", "en,pl"}},
      {",10", {"", "10"}},
      {"", {"", std::nullopt}},
      {"NAME,", {"NAME", ""}},
  };
  for (const auto& [tag, expected] : cases) {
    EXPECT_EQ(parseEnvTag(tag), expected) << tag;
  }
}

// One text and the value it should convert to, for a field of type T.
template <class T>
struct Conversion {
  std::string text;
  std::optional<T> expected;  // nothing: the text is rejected
};

// Runs each case through setValue on a field holding `sentinel`, which a rejected text must
// leave in place.
template <class T>
void checkConversions(const std::vector<Conversion<T>>& cases, const T& sentinel) {
  for (const auto& c : cases) {
    // Each case starts from a fresh sentinel, so a value stored by an earlier case cannot hide a
    // missing write or look like a wrong one.
    T field = sentinel;
    const platform::Status status = setValue(&field, c.text, "VAR");
    if (c.expected) {
      EXPECT_TRUE(status.ok()) << '"' << c.text << "\": " << status.error().text();
      EXPECT_EQ(field, *c.expected) << '"' << c.text << '"';
    } else {
      // ASSERT leaves the helper here, because the lines below read the error, which a successful
      // status does not have.
      ASSERT_FALSE(status.ok()) << '"' << c.text << "\" was accepted";
      EXPECT_TRUE(status.error().text().starts_with("env VAR: ")) << status.error().text();
      // The message has to quote the rejected text as it was given, blanks included.
      EXPECT_NE(status.error().text().find('"' + c.text + '"'), std::string::npos)
          << status.error().text();
      EXPECT_EQ(field, sentinel) << '"' << c.text << '"';
    }
  }
}

TEST(ConfigSetValue, Booleans) {
  std::vector<Conversion<bool>> cases;
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"})
    cases.push_back({t, true});
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"})
    cases.push_back({f, false});
  // Only the listed spellings count: mixed case such as "tRUE", surrounding blanks and everyday
  // words such as "yes" are refused.
  for (const char* bad : {"yes", "no", "", "tRUE", " true", "2", "on"}) {
    cases.push_back({bad, std::nullopt});
  }
  checkConversions(cases, false);
  // The rejected cases above would pass unnoticed if the sentinel equalled the parsed value.
  bool field = true;
  // Starting from true shows that an accepted "0" really writes the field.
  EXPECT_TRUE(setValue(&field, "0", "VAR").ok());
  EXPECT_FALSE(field);
}

TEST(ConfigSetValue, Integers) {
  // The extremes are tested from both sides: 9223372036854775807 fits and one more is refused, and
  // likewise at the negative end.
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  // The whole text must be a decimal number with at most one sign. Leading zeros do not mean
  // octal, so "007" is 7, and a valid start is not enough, so "1.0" and "0x10" are refused. The
  // sentinel -1 is none of the accepted results, which makes a missing write visible.
  checkConversions<std::int64_t>({{"3000", 3000},
                                  {"-42", -42},
                                  {"+7", 7},
                                  {"007", 7},
                                  {"9223372036854775807", kMax},
                                  {"-9223372036854775808", kMin},
                                  {"9223372036854775808", std::nullopt},
                                  {"-9223372036854775809", std::nullopt},
                                  {"abc", std::nullopt},
                                  {"", std::nullopt},
                                  {"-", std::nullopt},
                                  {"+-1", std::nullopt},
                                  {" 1", std::nullopt},
                                  {"1 ", std::nullopt},
                                  {"1.0", std::nullopt},
                                  {"0x10", std::nullopt},
                                  {"1_000", std::nullopt}},
                                 -1);
}

// A duration is an optional sign followed by numbers, each with its unit, and the parts add up:
// "1h30m" is 90 minutes. Fractions are allowed, so "2.25h" is 135 minutes. Only zero may go
// without a unit, and a blank anywhere is refused.
TEST(ConfigSetValue, Durations) {
  using std::chrono::nanoseconds;
  // The limit is a signed 64-bit count of nanoseconds, about 2562047.8 hours, so "2562048h" is
  // just too long. "5124095h" alone is close to 2^64 nanoseconds, so its doubled form probes a sum
  // that would wrap in unsigned arithmetic. The smallest value has a magnitude one above the
  // largest, so it is accepted only with its minus sign. Microseconds are tried with both Unicode
  // characters that look like the Greek letter, U+00B5 and U+03BC.
  checkConversions<nanoseconds>(
      {{"1h30m", 90min},
       {"1.5s", 1500ms},
       {"90m", 90min},
       {"-1h", -1h},
       {"+2ms", 2ms},
       {"0", 0ns},
       {"-0", 0ns},
       {"0s", 0ns},
       {".5s", 500ms},
       {"1.s", 1s},
       {"1ns", 1ns},
       {"3us", 3us},
       {"3\u00b5s", 3us},
       {"3\u03bcs", 3us},
       {"1h1m1s1ms1us1ns", 1h + 1min + 1s + 1ms + 1us + 1ns},
       {"2.25h", 135min},
       {"9223372036854775807ns", nanoseconds(std::numeric_limits<std::int64_t>::max())},
       {"-9223372036854775808ns", nanoseconds(std::numeric_limits<std::int64_t>::min())},
       {"9223372036854775808ns", std::nullopt},
       {"2562048h", std::nullopt},
       {"5124095h5124095h", std::nullopt},
       {"90", std::nullopt},
       {"1h30", std::nullopt},
       {"", std::nullopt},
       {"-", std::nullopt},
       {"1d", std::nullopt},
       {"h", std::nullopt},
       {".s", std::nullopt},
       {"1h 30m", std::nullopt},
       {"- 1h", std::nullopt}},
      nanoseconds(7));
}

TEST(ConfigSetValue, ListsAndTexts) {
  // A text without any item, be it empty or only commas and blanks, is accepted and gives an empty
  // list; it is not an error. Trimming touches only the ends of an item, so "one two" keeps its
  // inner blank.
  checkConversions<std::vector<std::string>>({{"a, b,,c ", {{"a", "b", "c"}}},
                                              {"en,pl", {{"en", "pl"}}},
                                              {"", {{}}},
                                              {" , ,\t", {{}}},
                                              {" one two ", {{"one two"}}}},
                                             {"sentinel"});
  // Plain texts are stored untouched, with their blanks and commas, unlike list items.
  checkConversions<std::string>({{"", ""}, {"  kept as is, ok ", "  kept as is, ok "}}, "x");
}

TEST(ConfigSetValue, ErrorTextNamesVariableAndValue) {
  bool enabled = false;
  const platform::Status boolStatus = setValue(&enabled, "yes", "EMAIL_ENABLED");
  ASSERT_FALSE(boolStatus.ok());
  EXPECT_EQ(boolStatus.error().text(), "env EMAIL_ENABLED: invalid boolean \"yes\"");

  std::chrono::nanoseconds lifetime{};
  const platform::Status durationStatus = setValue(&lifetime, "90", "ConnMaxLifetime");
  ASSERT_FALSE(durationStatus.ok());
  EXPECT_EQ(durationStatus.error().text(), "env ConnMaxLifetime: missing unit in duration \"90\"");
  // The cause keeps the bare conversion message; the outer error puts the variable name in front
  // of it. The ASSERT guards the dereference on the next line.
  ASSERT_TRUE(durationStatus.error().cause().has_value());
  EXPECT_EQ(durationStatus.error().cause()->text(), "missing unit in duration \"90\"");
}

// The OpenAI variables are taken as they are; an empty value is kept apart from an unset one
// only for the cap, whose text the translation service reads and reports itself.
TEST(ConfigOpenAI, TakesTheVariablesAsTheyAre) {
  struct Case {
    Env env;
    OpenAIConfig want;
  };
  // The first case expects no cap at all and the third a cap holding an empty text. "many" comes
  // through as it is, because the cap is not parsed here and so cannot fail the loading.
  const std::vector<Case> cases = {
      {{}, {}},
      {{{"OPENAI_API_KEY", "sk-1"},
        {"OPENAI_BASE_URL", "http://127.0.0.1:9/v1"},
        {"OPENAI_ORG_ID", "org"},
        {"OPENAI_PROJECT_ID", "proj"},
        {"OPENAI_MAX_TRANSLATIONS_PER_ACCOUNT", "7"}},
       {"sk-1", "http://127.0.0.1:9/v1", "org", "proj", "7"}},
      {{{"OPENAI_MAX_TRANSLATIONS_PER_ACCOUNT", ""}}, {"", "", "", "", ""}},
      {{{"OPENAI_MAX_TRANSLATIONS_PER_ACCOUNT", "many"}}, {"", "", "", "", "many"}},
  };
  for (const Case& c : cases) {
    const Lookup lookup = fromMap(c.env);
    EXPECT_EQ(loadOpenAI(lookup), c.want);
    // The same record must also arrive through load(), not just from the section's own loader.
    EXPECT_EQ(load(lookup).OpenAI, c.want);
  }
}

// Each variable is read on its own: one that does not read keeps its default and leaves the
// others as they are set.
TEST(ConfigTranslationJobs, ReadsEachVariableOrKeepsItsDefault) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  struct Case {
    const char* name;
    Env env;
    // Edits a default record into the expected one; a plain function pointer is enough because the
    // lambdas capture nothing.
    void (*change)(TranslationJobsConfig&);
  };
  // The two ends of a range are treated differently. A value below the minimum, such as 0 workers
  // or a poll of 9 ms, counts as unreadable and gives the default, whereas 65 workers are cut down
  // to the maximum and 64 are kept. Units are not accepted: "60s" and "10k" fall back to the
  // defaults, as does an empty text. A zero is valid for the request and token limits and for the
  // price, so it must not be confused with a missing value.
  const std::vector<Case> cases = {
      {"unset: the defaults", {}, [](TranslationJobsConfig&) {}},
      {"every variable",
       {{"TRANSLATION_JOBS_WORKERS", "false"},
        {"TRANSLATION_JOBS_CONCURRENCY", "16"},
        {"TRANSLATION_JOBS_RPM", "1200"},
        {"TRANSLATION_JOBS_TPM", "90000"},
        {"TRANSLATION_JOBS_DAILY_TOKENS", "2000000"},
        {"TRANSLATION_JOBS_ATTEMPTS", "3"},
        {"TRANSLATION_JOBS_LEASE_SECONDS", "2"},
        {"TRANSLATION_JOBS_POLL_MS", "50"},
        {"TRANSLATION_JOBS_BACKOFF_MS", "10"},
        {"TRANSLATION_JOBS_REQUEST_TIMEOUT_SECONDS", "5"},
        {"TRANSLATION_JOBS_PRICE_INPUT_PER_MTOK", "0.15"},
        {"TRANSLATION_JOBS_PRICE_OUTPUT_PER_MTOK", "0.6"}},
       [](TranslationJobsConfig& c) {
         c = {false,
              16,
              1200,
              90000,
              2000000,
              3,
              seconds(2),
              milliseconds(50),
              milliseconds(10),
              seconds(5),
              0.15,
              0.6};
       }},
      {"no limits are zeros",
       {{"TRANSLATION_JOBS_RPM", "0"},
        {"TRANSLATION_JOBS_TPM", "0"},
        {"TRANSLATION_JOBS_DAILY_TOKENS", "0"},
        {"TRANSLATION_JOBS_PRICE_INPUT_PER_MTOK", "0"}},
       [](TranslationJobsConfig& c) { c.PriceInputPerMillion = 0; }},
      {"below the least value",
       {{"TRANSLATION_JOBS_CONCURRENCY", "0"},
        {"TRANSLATION_JOBS_ATTEMPTS", "0"},
        {"TRANSLATION_JOBS_LEASE_SECONDS", "0"},
        {"TRANSLATION_JOBS_POLL_MS", "9"},
        {"TRANSLATION_JOBS_RPM", "-1"}},
       [](TranslationJobsConfig&) {}},
      {"no numbers",
       {{"TRANSLATION_JOBS_WORKERS", "maybe"},
        {"TRANSLATION_JOBS_CONCURRENCY", "four"},
        {"TRANSLATION_JOBS_TPM", "10k"},
        {"TRANSLATION_JOBS_DAILY_TOKENS", ""},
        {"TRANSLATION_JOBS_LEASE_SECONDS", "60s"},
        {"TRANSLATION_JOBS_PRICE_OUTPUT_PER_MTOK", "-1"},
        {"TRANSLATION_JOBS_PRICE_INPUT_PER_MTOK", "$1"}},
       [](TranslationJobsConfig&) {}},
      {"more workers than the maximum are capped",
       {{"TRANSLATION_JOBS_CONCURRENCY", "65"}},
       [](TranslationJobsConfig& c) { c.Concurrency = kMaxTranslationJobsConcurrency; }},
      {"the maximum itself",
       {{"TRANSLATION_JOBS_CONCURRENCY", "64"}},
       [](TranslationJobsConfig& c) { c.Concurrency = 64; }},
      {"one bad value leaves the others",
       {{"TRANSLATION_JOBS_CONCURRENCY", "x"}, {"TRANSLATION_JOBS_RPM", "60"}},
       [](TranslationJobsConfig& c) { c.RequestsPerMinute = 60; }},
  };
  for (const Case& c : cases) {
    // The expectation starts from the struct's own defaults, so changing a default there needs no
    // edit in this table.
    TranslationJobsConfig want;
    c.change(want);
    const Lookup lookup = fromMap(c.env);
    EXPECT_EQ(loadTranslationJobs(lookup), want) << c.name;
    EXPECT_EQ(load(lookup).TranslationJobs, want) << c.name;
  }
}

}  // namespace
}  // namespace config
