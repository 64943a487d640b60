#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/core/error.hpp"

/// The configuration record, filled from the environment once at start-up and only read later;
/// the entry point loads it and the server owns it.
namespace config {

/// Where the HTTP server listens, which peers it takes the client's address from, and how long
/// it goes on serving after a stop signal.
struct ServerConfig {
  std::int64_t Port = 0;
  std::string Host;
  /// Addresses of balancers in front whose X-Forwarded-For (or X-Real-IP) names the client;
  /// empty: the socket's peer is the client, whatever a request says.
  std::vector<std::string> TrustedProxies;
  /// Seconds between the stop signal and the closing of the listener, in which the server serves
  /// as before but answers the readiness probe 503, so that a probing balancer sees it leave
  /// before its connections are refused (0 or less: the listener closes at once).
  std::int64_t StopDelaySeconds = 0;

  friend bool operator==(const ServerConfig&, const ServerConfig&) = default;
};

/// The MySQL server and the connection pool's limits.
struct DatabaseConfig {
  std::string Host;
  std::int64_t Port = 0;
  std::string User;
  std::string Password;
  std::string Name;
  std::string SSLMode;
  std::int64_t MaxIdleConns = 0;
  std::int64_t MaxOpenConns = 0;
  std::chrono::nanoseconds ConnMaxLifetime{0};

  friend bool operator==(const DatabaseConfig&, const DatabaseConfig&) = default;
};

/// The access-token signing secret and the token lifetimes in whole seconds.
struct AuthConfig {
  std::string JWTSecret;
  std::int64_t JWTExpiration = 0;
  std::int64_t RefreshExpiration = 0;

  friend bool operator==(const AuthConfig&, const AuthConfig&) = default;
};

/// Who may work on the shop, and how password guessing is slowed down. Counters are per account
/// and per client address; a block starts at `ThrottleBlock` and doubles with every further
/// failure, up to `ThrottleWindow`.
struct AccountsConfig {
  /// E-mail domains whose verified accounts are approved without an administrator.
  std::vector<std::string> ApprovedDomains;
  std::int64_t ThrottleAccountFailures = 0;
  std::int64_t ThrottleAddressFailures = 0;
  std::chrono::nanoseconds ThrottleWindow{0};
  std::chrono::nanoseconds ThrottleBlock{0};

  friend bool operator==(const AccountsConfig&, const AccountsConfig&) = default;
};

/// The OAuth client of Google sign-in and the Google endpoints it talks to.
struct GoogleOAuthConfig {
  std::string ClientID;
  std::string ClientSecret;
  std::string RedirectURL;
  std::vector<std::string> Scopes;
  std::string AuthURL;
  std::string TokenURL;
  std::string UserInfoURL;

  friend bool operator==(const GoogleOAuthConfig&, const GoogleOAuthConfig&) = default;
};

/// The OAuth providers.
struct OAuthConfig {
  GoogleOAuthConfig Google;

  friend bool operator==(const OAuthConfig&, const OAuthConfig&) = default;
};

/// The application's identity and public address.
struct AppConfig {
  std::string Name;
  std::string Version;
  std::string Environment;
  std::string BaseURL;

  friend bool operator==(const AppConfig&, const AppConfig&) = default;
};

/// The SMTP server, the mail addresses, and how the outbox retries.
struct EmailConfig {
  std::string SMTPHost;
  std::int64_t SMTPPort = 0;
  std::string SMTPUser;
  std::string SMTPPassword;
  std::string FromEmail;
  std::string FromName;
  std::string AdminEmail;
  bool Enabled = false;
  /// The wait after a mail's first failed attempt; it doubles after each further one.
  std::chrono::nanoseconds RetryInitial{0};
  /// The longest wait between two attempts.
  std::chrono::nanoseconds RetryMax{0};
  /// How long after queueing a mail that keeps failing is given up.
  std::chrono::nanoseconds GiveUpAfter{0};
  /// How often the senders look for mails that other server processes queued.
  std::chrono::nanoseconds OutboxPoll{0};

  friend bool operator==(const EmailConfig&, const EmailConfig&) = default;
};

/// The language codes of the installation, and how often a server checks whether another one
/// reloaded the translations (seconds; 0 or less: never).
struct I18n {
  std::vector<std::string> Langs;
  std::int64_t TranslationsSyncSeconds = 0;

  friend bool operator==(const I18n&, const I18n&) = default;
};

/// The PDF rendering server.
struct PdfPrinter {
  std::string ServerUrl;

  friend bool operator==(const PdfPrinter&, const PdfPrinter&) = default;
};

/// What browsers may make the server do: the hosts whose pages product HTML may embed, and how
/// often one client address may reload the translations (0: no limit).
struct SafetyConfig {
  std::vector<std::string> ProductHTMLIframeHosts;
  std::int64_t TranslationsReloadPerMinute = 0;

  friend bool operator==(const SafetyConfig&, const SafetyConfig&) = default;
};

/// The HTTP server's connection limits (platform/http/limits.hpp says what each does). A value of
/// zero or less, also one left at zero by a value that did not load, means the built-in default.
struct LimitsConfig {
  std::chrono::nanoseconds HeaderTimeout{0};
  std::chrono::nanoseconds BodyTimeout{0};
  std::chrono::nanoseconds IdleTimeout{0};
  std::chrono::nanoseconds SendTimeout{0};
  std::int64_t MaxConnections = 0;
  std::int64_t MaxConnectionsPerClient = 0;
  std::int64_t BodyMemoryMiB = 0;
  std::int64_t BodySpoolMiB = 0;

  friend bool operator==(const LimitsConfig&, const LimitsConfig&) = default;
};

/// Where and as whom machine translation talks to OpenAI, as the environment gives it:
/// OPENAI_API_KEY (a secret), OPENAI_BASE_URL (empty: the client's own default), OPENAI_ORG_ID,
/// OPENAI_PROJECT_ID, and the text of OPENAI_MAX_TRANSLATIONS_PER_ACCOUNT when it is set, which
/// the translation service reads (and reports when it is no number) as it starts.
struct OpenAIConfig {
  std::string APIKey;
  std::string BaseURL;
  std::string OrgID;
  std::string ProjectID;
  std::optional<std::string> MaxTranslationsPerAccount;

  friend bool operator==(const OpenAIConfig&, const OpenAIConfig&) = default;
};

/// The most requests to the API one process's translation job workers have in flight: well
/// below the requests in flight the process allows to OpenAI in all (256), so that the
/// one-product translations of the people always find room beside a job.
inline constexpr std::int64_t kMaxTranslationJobsConcurrency = 64;

/// How the translation jobs' workers of this process pace themselves, as the TRANSLATION_JOBS_*
/// variables give it. A value that is unset, or does not read as what its field needs, leaves
/// the default (the latter with a log line naming the variable).
struct TranslationJobsConfig {
  /// Whether this process runs workers at all (TRANSLATION_JOBS_WORKERS).
  bool Workers = true;
  /// Requests to the API one process has in flight at most, from 1 to
  /// `kMaxTranslationJobsConcurrency` (a larger value is capped, with a log line).
  std::int64_t Concurrency = 4;
  /// Requests a minute one process starts at most; 0: no limit.
  std::int64_t RequestsPerMinute = 0;
  /// Tokens a minute one process spends at most; 0: no limit.
  std::int64_t TokensPerMinute = 0;
  /// Tokens all processes on the database spend in one UTC day at most; 0: no limit.
  std::int64_t DailyTokens = 0;
  /// Requests for one item that fail before the item fails, from 1.
  std::int64_t Attempts = 5;
  /// How long a claimed item stays with its process without being renewed, from 1 s.
  std::chrono::seconds Lease{60};
  /// How often an idle worker looks for work, from 10 ms.
  std::chrono::milliseconds Poll{1000};
  /// The first wait after a failed request; it doubles with every further one, from 1 ms.
  std::chrono::milliseconds Backoff{1000};
  /// How long one request may take, from 1 s.
  std::chrono::seconds RequestTimeout{120};
  /// US dollars per million input and output tokens, for the cost estimate.
  double PriceInputPerMillion = 0.40;
  double PriceOutputPerMillion = 1.60;

  friend bool operator==(const TranslationJobsConfig&, const TranslationJobsConfig&) = default;
};

/// The whole configuration record.
struct Config {
  ServerConfig Server;
  DatabaseConfig Database;
  AuthConfig Auth;
  AccountsConfig Accounts;
  OAuthConfig OAuth;
  AppConfig App;
  EmailConfig Email;
  // Qualified because the member takes the type's own name.
  config::I18n I18n;
  PdfPrinter Pdf;
  SafetyConfig Safety;
  LimitsConfig Limits;
  OpenAIConfig OpenAI;
  TranslationJobsConfig TranslationJobs;

  friend bool operator==(const Config&, const Config&) = default;
};

/// Looks a variable up: its value when it is set (also when empty), nothing when it is not.
using Lookup = std::function<std::optional<std::string>(const std::string&)>;

/// The lookup over the process environment.
Lookup environment();

/// A section's variable name and, when the tag has a comma, its default text.
struct EnvTag {
  std::string name;
  std::optional<std::string> defaultValue;

  friend bool operator==(const EnvTag&, const EnvTag&) = default;
};

/// Reads an `env` tag, "NAME" or "NAME,DEFAULT", split at the first comma only so that a
/// default may hold commas. The name is empty for an empty tag or one starting with a comma;
/// the caller then uses the field's own name.
EnvTag parseEnvTag(std::string_view tag);

/// A field that `setValue` can fill, by its type.
using FieldTarget = std::variant<std::string*, std::int64_t*, bool*, std::chrono::nanoseconds*,
                                 std::vector<std::string>*>;

/// Converts `text` to the field's type and stores it. A value that does not convert gives
/// "env <varName>: <reason>" and leaves the field as it was.
platform::Status setValue(FieldTarget field, std::string_view text, std::string_view varName);

/// The record types `loadEnv` can fill.
template <class T>
concept Section = std::same_as<T, ServerConfig> || std::same_as<T, DatabaseConfig> ||
    std::same_as<T, AuthConfig> || std::same_as<T, AccountsConfig> ||
    std::same_as<T, OAuthConfig> || std::same_as<T, GoogleOAuthConfig> ||
    std::same_as<T, AppConfig> || std::same_as<T, EmailConfig> || std::same_as<T, I18n> ||
    std::same_as<T, PdfPrinter> || std::same_as<T, SafetyConfig> || std::same_as<T, LimitsConfig>;

/// Fills one section field by field in declaration order. A variable that is set is used even
/// when empty; an unset one gives the field's default or leaves it zero. The first value that
/// does not convert ends the section: that field and all later ones stay zero.
template <Section S>
platform::Status loadEnv(S& section, const Lookup& lookup = environment());

/// The OpenAI section from `lookup`: unset variables leave their fields empty. Never fails.
OpenAIConfig loadOpenAI(const Lookup& lookup);

/// The translation jobs' section from `lookup`; never fails (see `TranslationJobsConfig`).
TranslationJobsConfig loadTranslationJobs(const Lookup& lookup);

/// Builds the record from `lookup` alone, logging each section that fails; never fails.
Config load(const Lookup& lookup);

/// Applies `.env` from the working directory without overriding the environment, then builds
/// the record from the environment; every problem is logged, none is fatal.
Config load();

}  // namespace config
