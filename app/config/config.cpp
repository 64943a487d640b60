/*
 * Turns environment variables into the configuration record. Each section has a constant table
 * tying a field's name and tag to a member pointer; a generic loader walks the table, looks each
 * variable up or takes the tag's default, and converts the text by the type of the field. A value
 * that does not convert ends its own section only: the failure comes back as a status, is logged,
 * and the next section loads. The OpenAI and translation job sections bypass the tables and judge
 * each variable alone, keeping a default where a value is unusable. Every read goes through a
 * lookup function passed in, so the process environment can be replaced by another source.
 */
#include "app/config/config.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <type_traits>
#include <utility>

#include "platform/dotenv/dotenv.hpp"
#include "platform/log/log.hpp"

namespace config {
namespace {

using platform::Error;
using platform::Result;
using platform::Status;

// Fills a field that is itself a record; such fields carry no tag of their own.
template <class S>
using NestedFill = Status (*)(S&, const Lookup&);

// The first five alternatives mirror `FieldTarget`: a new field type needs an alternative here,
// one there, and an overload in the visitor of `setValue`. The last is a plain function pointer,
// which `loadStruct` tells apart at compile time.
template <class S>
using Member =
    std::variant<std::string S::*, std::int64_t S::*, bool S::*, std::chrono::nanoseconds S::*,
                 std::vector<std::string> S::*, NestedFill<S>>;

// One field of a section as the loader sees it: the field's own name (the variable name when
// the tag names none), its `env` tag, and where it lives.
template <class S>
struct Field {
  std::string_view name;
  // Both views point at string literals in the constant tables, so they stay valid for the whole
  // run.
  std::string_view tag;
  Member<S> member;
};

// The fields of each section in declaration order; that order decides which fields a bad
// value leaves unset.
template <class S>
struct Fields;

// Declared ahead because `fillNested` calls it, while its own definition must follow the tables it
// walks.
template <class S>
Status loadStruct(S& record, const Lookup& lookup);

// The member pointer is a template argument, not a parameter, so that each instantiation has the
// plain signature of `NestedFill` and its address can stand in a constant table.
template <class S, auto member>
Status fillNested(S& record, const Lookup& lookup) {
  return loadStruct(record.*member, lookup);
}

// A bad SERVER_PORT ends the section at its first entry, leaving the host empty and the delay at 0
// instead of their defaults.
template <>
struct Fields<ServerConfig> {
  // The count must match the entries: too small does not compile, while too large adds an entry
  // with a null member pointer, which `loadStruct` would then dereference.
  static constexpr std::array<Field<ServerConfig>, 4> kList{{
      {"Port", "SERVER_PORT,3000", &ServerConfig::Port},
      {"Host", "SERVER_HOST,0.0.0.0", &ServerConfig::Host},
      {"TrustedProxies", "TRUSTED_PROXIES", &ServerConfig::TrustedProxies},
      {"StopDelaySeconds", "SERVER_STOP_DELAY_SECONDS,0", &ServerConfig::StopDelaySeconds},
  }};
};

// Tags that start with a comma name no variable, so the field's own name is looked up: ",10" reads
// `MaxIdleConns` and falls back to 10. DB_PORT has no default and stays 0 when unset, but a value
// that is no integer ends the section there, leaving the pool limits at 0 rather than 10 and 100.
template <>
struct Fields<DatabaseConfig> {
  static constexpr std::array<Field<DatabaseConfig>, 9> kList{{
      {"Host", "DB_HOST,localhost", &DatabaseConfig::Host},
      {"Port", "DB_PORT", &DatabaseConfig::Port},
      {"User", "DB_USER", &DatabaseConfig::User},
      {"Password", "DB_PASSWORD", &DatabaseConfig::Password},
      {"Name", "DB_NAME", &DatabaseConfig::Name},
      {"SSLMode", ",disable", &DatabaseConfig::SSLMode},
      {"MaxIdleConns", ",10", &DatabaseConfig::MaxIdleConns},
      {"MaxOpenConns", ",100", &DatabaseConfig::MaxOpenConns},
      {"ConnMaxLifetime", ",1h", &DatabaseConfig::ConnMaxLifetime},
  }};
};

// With no default in these tags, an unset variable leaves its field empty or zero and still counts
// as success. The two lifetimes are plain integers, so "3600" converts and "1h" does not.
template <>
struct Fields<AuthConfig> {
  static constexpr std::array<Field<AuthConfig>, 3> kList{{
      {"JWTSecret", "AUTH_JWT_SECRET", &AuthConfig::JWTSecret},
      {"JWTExpiration", "AUTH_JWT_EXPIRATION", &AuthConfig::JWTExpiration},
      {"RefreshExpiration", "AUTH_REFRESH_EXPIRATION", &AuthConfig::RefreshExpiration},
  }};
};

// The two durations need a unit: "15m" is stored as 900,000,000,000 ns, while a bare "15" fails
// with a missing unit.
template <>
struct Fields<AccountsConfig> {
  static constexpr std::array<Field<AccountsConfig>, 5> kList{{
      {"ApprovedDomains", "AUTH_APPROVED_DOMAINS", &AccountsConfig::ApprovedDomains},
      {"ThrottleAccountFailures", "AUTH_THROTTLE_ACCOUNT_FAILURES,5",
       &AccountsConfig::ThrottleAccountFailures},
      {"ThrottleAddressFailures", "AUTH_THROTTLE_ADDRESS_FAILURES,50",
       &AccountsConfig::ThrottleAddressFailures},
      {"ThrottleWindow", "AUTH_THROTTLE_WINDOW,15m", &AccountsConfig::ThrottleWindow},
      {"ThrottleBlock", "AUTH_THROTTLE_BLOCK,30s", &AccountsConfig::ThrottleBlock},
  }};
};

// Texts and one list only, so no value can make this section fail. The empty tag of `Scopes` means
// a variable of that very name is looked up, with no default behind it.
template <>
struct Fields<GoogleOAuthConfig> {
  static constexpr std::array<Field<GoogleOAuthConfig>, 7> kList{{
      {"ClientID", "OAUTH_GOOGLE_CLIENT_ID", &GoogleOAuthConfig::ClientID},
      {"ClientSecret", "OAUTH_GOOGLE_CLIENT_SECRET", &GoogleOAuthConfig::ClientSecret},
      {"RedirectURL", "OAUTH_GOOGLE_REDIRECT_URL", &GoogleOAuthConfig::RedirectURL},
      {"Scopes", "", &GoogleOAuthConfig::Scopes},
      {"AuthURL", "OAUTH_GOOGLE_AUTH_URL,https://accounts.google.com/o/oauth2/auth",
       &GoogleOAuthConfig::AuthURL},
      {"TokenURL", "OAUTH_GOOGLE_TOKEN_URL,https://oauth2.googleapis.com/token",
       &GoogleOAuthConfig::TokenURL},
      {"UserInfoURL", "OAUTH_GOOGLE_USERINFO_URL,https://www.googleapis.com/oauth2/v2/userinfo",
       &GoogleOAuthConfig::UserInfoURL},
  }};
};

// The name and tag of a nested entry are not read; the inner record's own table decides which
// variables apply.
template <>
struct Fields<OAuthConfig> {
  static constexpr std::array<Field<OAuthConfig>, 1> kList{{
      {"Google", "", &fillNested<OAuthConfig, &OAuthConfig::Google>},
  }};
};

template <>
struct Fields<AppConfig> {
  static constexpr std::array<Field<AppConfig>, 4> kList{{
      {"Name", "APP_NAME,Brevando", &AppConfig::Name},
      {"Version", "APP_VERSION,1.0.0", &AppConfig::Version},
      {"Environment", "APP_ENVIRONMENT,development", &AppConfig::Environment},
      {"BaseURL", "APP_BASE_URL,http://localhost:5173", &AppConfig::BaseURL},
  }};
};

// Order matters most here because the types are mixed: EMAIL_ENABLED=yes is no accepted boolean,
// so the four durations after it stay at zero although each has a default.
template <>
struct Fields<EmailConfig> {
  static constexpr std::array<Field<EmailConfig>, 12> kList{{
      {"SMTPHost", "EMAIL_SMTP_HOST,localhost", &EmailConfig::SMTPHost},
      {"SMTPPort", "EMAIL_SMTP_PORT,587", &EmailConfig::SMTPPort},
      {"SMTPUser", "EMAIL_SMTP_USER", &EmailConfig::SMTPUser},
      {"SMTPPassword", "EMAIL_SMTP_PASSWORD", &EmailConfig::SMTPPassword},
      {"FromEmail", "EMAIL_FROM,noreply@brevando.local", &EmailConfig::FromEmail},
      {"FromName", "EMAIL_FROM_NAME,Brevando", &EmailConfig::FromName},
      {"AdminEmail", "EMAIL_ADMIN,admin@brevando.local", &EmailConfig::AdminEmail},
      {"Enabled", "EMAIL_ENABLED,false", &EmailConfig::Enabled},
      {"RetryInitial", "EMAIL_RETRY_INITIAL,5s", &EmailConfig::RetryInitial},
      {"RetryMax", "EMAIL_RETRY_MAX,10m", &EmailConfig::RetryMax},
      {"GiveUpAfter", "EMAIL_GIVE_UP_AFTER,24h", &EmailConfig::GiveUpAfter},
      {"OutboxPoll", "EMAIL_OUTBOX_POLL,2s", &EmailConfig::OutboxPoll},
  }};
};

// Only the first comma splits a tag, so the default language list is "en,pl", which `splitList`
// turns into two items.
template <>
struct Fields<I18n> {
  static constexpr std::array<Field<I18n>, 2> kList{{
      {"Langs", "I18N_LANGS,en,pl", &I18n::Langs},
      {"TranslationsSyncSeconds", "TRANSLATIONS_SYNC_SECONDS,2", &I18n::TranslationsSyncSeconds},
  }};
};

template <>
struct Fields<PdfPrinter> {
  static constexpr std::array<Field<PdfPrinter>, 1> kList{{
      {"ServerUrl", "PDF_SERVER_URL,http://localhost:8000", &PdfPrinter::ServerUrl},
  }};
};

template <>
struct Fields<SafetyConfig> {
  static constexpr std::array<Field<SafetyConfig>, 2> kList{{
      {"ProductHTMLIframeHosts", "PRODUCT_HTML_IFRAME_HOSTS",
       &SafetyConfig::ProductHTMLIframeHosts},
      {"TranslationsReloadPerMinute", "TRANSLATIONS_RELOAD_PER_MINUTE,60",
       &SafetyConfig::TranslationsReloadPerMinute},
  }};
};

// Timeouts take a unit, the other limits are bare integers. If SERVER_BODY_TIMEOUT is malformed,
// `HeaderTimeout` keeps its loaded value and the six fields after the bad one stay zero.
template <>
struct Fields<LimitsConfig> {
  static constexpr std::array<Field<LimitsConfig>, 8> kList{{
      {"HeaderTimeout", "SERVER_HEADER_TIMEOUT,60s", &LimitsConfig::HeaderTimeout},
      {"BodyTimeout", "SERVER_BODY_TIMEOUT,60s", &LimitsConfig::BodyTimeout},
      {"IdleTimeout", "SERVER_IDLE_TIMEOUT,75s", &LimitsConfig::IdleTimeout},
      {"SendTimeout", "SERVER_SEND_TIMEOUT,60s", &LimitsConfig::SendTimeout},
      {"MaxConnections", "SERVER_MAX_CONNECTIONS,4096", &LimitsConfig::MaxConnections},
      {"MaxConnectionsPerClient", "SERVER_MAX_CONNECTIONS_PER_CLIENT,512",
       &LimitsConfig::MaxConnectionsPerClient},
      {"BodyMemoryMiB", "SERVER_BODY_MEMORY_MIB,32", &LimitsConfig::BodyMemoryMiB},
      {"BodySpoolMiB", "SERVER_BODY_SPOOL_MIB,1024", &LimitsConfig::BodySpoolMiB},
  }};
};

// Resolves one field in three steps: the variable, else the tag's default, else nothing. Defaults
// pass through the same conversion as set values, so a mistyped default fails at run time just as
// a bad variable does.
Status fillLeaf(FieldTarget target, std::string_view fieldName, std::string_view tagText,
                const Lookup& lookup) {
  EnvTag tag = parseEnvTag(tagText);
  const std::string name = tag.name.empty() ? std::string(fieldName) : std::move(tag.name);
  std::optional<std::string> value = lookup(name);
  // Only an unset variable takes the default. One set to empty text goes on to conversion, where
  // an integer, boolean or duration field rejects it.
  if (!value) value = std::move(tag.defaultValue);
  if (!value) return platform::okStatus();
  return setValue(target, *value, name);
}

// Walks the table in order and returns at the first failure. Fields already filled keep their
// values; there is no rollback.
template <class S>
Status loadStruct(S& record, const Lookup& lookup) {
  for (const Field<S>& field : Fields<S>::kList) {
    Status status = std::visit(
        [&](auto member) -> Status {
          // The branch must be resolved at compile time, since a function pointer cannot be
          // applied to the record with `.*`.
          if constexpr (std::is_same_v<decltype(member), NestedFill<S>>) {
            return member(record, lookup);
          } else {
            // The type of the pointer picks the `FieldTarget` alternative, and with it the
            // conversion used.
            return fillLeaf(FieldTarget(&(record.*member)), field.name, field.tag, lookup);
          }
        },
        field.member);
    if (!status) return status;
  }
  return platform::okStatus();
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string quote(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// Accepts exactly the listed spellings: "yes", "tRUE", an empty text and " true" with its space
// all fail.
Result<bool> parseBool(std::string_view text) {
  static constexpr std::array<std::string_view, 6> kTrue{"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::array<std::string_view, 6> kFalse{"0", "f", "F", "FALSE", "false", "False"};
  if (std::find(kTrue.begin(), kTrue.end(), text) != kTrue.end()) return true;
  if (std::find(kFalse.begin(), kFalse.end(), text) != kFalse.end()) return false;
  return Error::make("invalid boolean " + quote(text));
}

// Takes an optional sign and decimal digits, with no spaces around them. Checking the digits first
// rejects "+-5", which would otherwise reach from_chars as "-5" once the plus is dropped.
Result<std::int64_t> parseInt(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), isDigit)) {
    return Error::make("invalid integer " + quote(text));
  }
  // from_chars takes a '-' but no '+'.
  const std::string_view number = text.front() == '+' ? digits : text;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  // Well-formed digits can still exceed 64 bits: 9223372036854775808 is one too many and gets its
  // own message.
  if (ec == std::errc::result_out_of_range) {
    return Error::make("integer out of range " + quote(text));
  }
  if (ec != std::errc() || end != number.data() + number.size()) {
    return Error::make("invalid integer " + quote(text));
  }
  return value;
}

// Matches the whole unit, case included. Both code points that look like the Greek mu are listed
// because either may be typed.
std::optional<std::uint64_t> unitNanoseconds(std::string_view unit) {
  static constexpr std::array<std::pair<std::string_view, std::uint64_t>, 8> kUnits{{
      {"ns", 1},
      {"us", 1'000},
      {"\u00b5s", 1'000},  // micro sign
      {"\u03bcs", 1'000},  // Greek small letter mu
      {"ms", 1'000'000},
      {"s", 1'000'000'000},
      {"m", 60'000'000'000},
      {"h", 3'600'000'000'000},
  }};
  for (const auto& [name, ns] : kUnits) {
    if (name == unit) return ns;
  }
  return std::nullopt;
}

// Go's duration syntax: an optional sign, then one or more decimal numbers, each with an
// optional fraction and a unit, as in "1h30m" or "-1.5s"; "0" alone needs no unit.
Result<std::chrono::nanoseconds> parseDuration(std::string_view text) {
  // Magnitudes are gathered unsigned so that the most negative duration can be written.
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;
  const auto invalid = [&] { return Error::make("invalid duration " + quote(text)); };
  const auto outOfRange = [&] { return Error::make("duration out of range " + quote(text)); };

  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // Holds for "+0" and "-0" too, the sign being gone by now; "00" is not covered and fails for
  // want of a unit.
  if (s == "0") return std::chrono::nanoseconds(0);
  if (s.empty()) return invalid();

  std::uint64_t total = 0;
  // Each round consumes one number with its unit and adds it to the total. For "1h30m" the rounds
  // give 3,600 s and 1,800 s, together 5,400 s.
  while (!s.empty()) {
    // Fails in the first round only, as for " 5s" or "h": later rounds begin where the unit scan
    // stopped, at a digit or a dot.
    if (s.front() != '.' && !isDigit(s.front())) return invalid();

    std::uint64_t whole = 0;
    size_t i = 0;
    for (; i < s.size() && isDigit(s[i]); ++i) {
      // Tested before multiplying, so the product stays within 64 unsigned bits and the check
      // after it sees a true value.
      if (whole > kLimit / 10) return outOfRange();
      whole = whole * 10 + static_cast<std::uint64_t>(s[i] - '0');
      if (whole > kLimit) return outOfRange();
    }
    const bool hasWhole = i > 0;
    s.remove_prefix(i);

    // Fraction digits beyond what 64 bits hold are dropped: they cannot change the result.
    std::uint64_t fraction = 0;
    // Ten to the number of fraction digits kept: ".25" gives fraction 25 and scale 100.
    double scale = 1;
    bool hasFraction = false;
    if (!s.empty() && s.front() == '.') {
      s.remove_prefix(1);
      bool saturated = false;
      size_t j = 0;
      for (; j < s.size() && isDigit(s[j]); ++j) {
        // Surplus digits are still counted in `j`, so that the whole fraction is removed before
        // the unit is read.
        if (saturated) continue;
        const std::uint64_t next = fraction * 10 + static_cast<std::uint64_t>(s[j] - '0');
        // The product above may have wrapped, so the old fraction is tested as well; `next` is
        // used only when both tests pass.
        if (fraction > (kLimit - 1) / 10 || next > kLimit) {
          saturated = true;
          continue;
        }
        fraction = next;
        scale *= 10;
      }
      hasFraction = j > 0;
      s.remove_prefix(j);
    }
    // "1.s" and ".5s" are accepted, ".s" is not.
    if (!hasWhole && !hasFraction) return invalid();

    size_t u = 0;
    // A unit runs to the next digit or dot, whatever lies between, so "1h 30m" yields the unit "h
    // " and fails as unknown.
    while (u < s.size() && s[u] != '.' && !isDigit(s[u]))
      ++u;
    if (u == 0) return Error::make("missing unit in duration " + quote(text));
    const std::string_view unitText = s.substr(0, u);
    s.remove_prefix(u);
    const auto unit = unitNanoseconds(unitText);
    if (!unit) {
      return Error::make("unknown unit " + quote(unitText) + " in duration " + quote(text));
    }

    // Dividing the limit avoids an overflowing product: 2562047h passes and 2562048h does not.
    if (whole > kLimit / *unit) return outOfRange();
    whole *= *unit;
    if (fraction > 0) {
      // For "1.5s" this adds 5 * (1,000,000,000 / 10), or 500,000,000 ns. The cast cuts off what
      // is below a nanosecond, so "0.5ns" becomes 0.
      whole += static_cast<std::uint64_t>(static_cast<double>(fraction) *
                                          (static_cast<double>(*unit) / scale));
      if (whole > kLimit) return outOfRange();
    }
    // The total never exceeds the limit, so this subtraction cannot wrap.
    if (whole > kLimit - total) return outOfRange();
    total += whole;
  }

  if (negative) {
    // The magnitude 2^63 has no positive signed counterpart to negate, so the minimum is returned
    // directly.
    if (total == kLimit) return std::chrono::nanoseconds(std::numeric_limits<std::int64_t>::min());
    return std::chrono::nanoseconds(-static_cast<std::int64_t>(total));
  }
  // Positive durations end one nanosecond earlier, at 2^63 - 1.
  if (total > kLimit - 1) return outOfRange();
  return std::chrono::nanoseconds(static_cast<std::int64_t>(total));
}

// Splits at commas, trims each item and drops empty ones, keeping order and duplicates: " a, ,b"
// gives "a" and "b". Empty text gives an empty list, so a list variable set to nothing overrides
// its default.
std::vector<std::string> splitList(std::string_view text) {
  std::vector<std::string> items;
  size_t start = 0;
  // Equality is allowed so that empty text and a trailing comma end normally; after the last item
  // `start` is one past the size.
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view item = text.substr(start, end - start);
    while (!item.empty() && isSpace(item.front()))
      item.remove_prefix(1);
    while (!item.empty() && isSpace(item.back()))
      item.remove_suffix(1);
    if (!item.empty()) items.emplace_back(item);
    start = end + 1;
  }
  return items;
}

// Assigns only after a successful conversion, so the field keeps its old value on failure. The
// error is prefixed with the variable's name, as in: env DB_PORT: invalid integer "x".
template <class T>
Status store(Result<T> converted, T* field, std::string_view varName) {
  if (!converted) return Error::wrap("env " + std::string(varName) + ": %w", converted.error());
  *field = std::move(*converted);
  return platform::okStatus();
}

void logSection(std::string_view section, const Status& status) {
  if (status) return;
  platform::log::error("not possible to load env variables for " + std::string(section) + " : " +
                       status.error().text());
}

}  // namespace

// The returned function reads the environment anew on each call and copies the value, so the
// result does not depend on getenv's own storage.
Lookup environment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

// "DB_PORT" has no default at all, whereas a tag ending in its comma has an empty one, which
// counts as a value.
EnvTag parseEnvTag(std::string_view tag) {
  const size_t comma = tag.find(',');
  if (comma == std::string_view::npos) return {std::string(tag), std::nullopt};
  return {std::string(tag.substr(0, comma)), std::string(tag.substr(comma + 1))};
}

// Overload choice by pointer type does the dispatch; an alternative added to `FieldTarget` without
// an overload here does not compile. Text and list fields accept any input.
Status setValue(FieldTarget field, std::string_view text, std::string_view varName) {
  struct Visitor {
    std::string_view text;
    std::string_view varName;
    Status operator()(std::string* f) const {
      *f = std::string(text);
      return platform::okStatus();
    }
    Status operator()(std::int64_t* f) const { return store(parseInt(text), f, varName); }
    Status operator()(bool* f) const { return store(parseBool(text), f, varName); }
    Status operator()(std::chrono::nanoseconds* f) const {
      return store(parseDuration(text), f, varName);
    }
    Status operator()(std::vector<std::string>* f) const {
      *f = splitList(text);
      return platform::okStatus();
    }
  };
  return std::visit(Visitor{text, varName}, field);
}

template <Section S>
Status loadEnv(S& section, const Lookup& lookup) {
  return loadStruct(section, lookup);
}

// The template's body is visible in this source only, so each type the `Section` concept admits
// needs an instantiation here, or callers elsewhere fail to link.
template Status loadEnv<ServerConfig>(ServerConfig&, const Lookup&);
template Status loadEnv<DatabaseConfig>(DatabaseConfig&, const Lookup&);
template Status loadEnv<AuthConfig>(AuthConfig&, const Lookup&);
template Status loadEnv<AccountsConfig>(AccountsConfig&, const Lookup&);
template Status loadEnv<OAuthConfig>(OAuthConfig&, const Lookup&);
template Status loadEnv<GoogleOAuthConfig>(GoogleOAuthConfig&, const Lookup&);
template Status loadEnv<AppConfig>(AppConfig&, const Lookup&);
template Status loadEnv<EmailConfig>(EmailConfig&, const Lookup&);
template Status loadEnv<I18n>(I18n&, const Lookup&);
template Status loadEnv<PdfPrinter>(PdfPrinter&, const Lookup&);
template Status loadEnv<SafetyConfig>(SafetyConfig&, const Lookup&);
template Status loadEnv<LimitsConfig>(LimitsConfig&, const Lookup&);

// Unset and empty become the same for the four texts. The translation limit stays optional, so its
// reader can still tell the two apart.
OpenAIConfig loadOpenAI(const Lookup& lookup) {
  OpenAIConfig c;
  c.APIKey = lookup("OPENAI_API_KEY").value_or("");
  c.BaseURL = lookup("OPENAI_BASE_URL").value_or("");
  c.OrgID = lookup("OPENAI_ORG_ID").value_or("");
  c.ProjectID = lookup("OPENAI_PROJECT_ID").value_or("");
  c.MaxTranslationsPerAccount = lookup("OPENAI_MAX_TRANSLATIONS_PER_ACCOUNT");
  return c;
}

namespace {

// Leaves `target` as it is, with a log line, when the variable is set to something else than a
// whole number from `least`.
void readWhole(const Lookup& lookup, const std::string& name, std::int64_t least,
               std::int64_t& target) {
  const std::optional<std::string> text = lookup(name);
  if (!text) return;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  // Stricter than `parseInt`: from_chars takes no plus sign, so "+5" is refused, as are trailing
  // characters, overflow and values under the minimum.
  if (ec != std::errc() || end != text->data() + text->size() || value < least) {
    platform::log::error(name + " is not a whole number from " + std::to_string(least),
                         {{"value", *text}, {"used", std::to_string(target)}});
    return;
  }
  target = value;
}

// The number counts in the target's own unit: "250" makes a milliseconds field 250 ms and a
// seconds field 250 s. An unset or refused value leaves `count`, and so the target, unchanged.
template <class Rep, class Period>
void readWhole(const Lookup& lookup, const std::string& name, std::int64_t least,
               std::chrono::duration<Rep, Period>& target) {
  std::int64_t count = target.count();
  // Picks the integer overload, since `count` is no duration.
  readWhole(lookup, name, least, count);
  target = std::chrono::duration<Rep, Period>(count);
}

// Takes a decimal number from 0 to 1,000,000 inclusive; anything else is logged and leaves the
// target alone.
void readPrice(const Lookup& lookup, const std::string& name, double& target) {
  const std::optional<std::string> text = lookup(name);
  if (!text) return;
  double value = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  // Written as a negation because from_chars also reads "nan", for which every comparison is
  // false; "inf" falls to the upper bound.
  if (ec != std::errc() || end != text->data() + text->size() || !(value >= 0) || value > 1e6) {
    platform::log::error(name + " is not a price from 0", {{"value", *text}});
    return;
  }
  target = value;
}

}  // namespace

// Starts from the record's defaults and lets each variable replace its own field, so one bad value
// does not affect the others.
TranslationJobsConfig loadTranslationJobs(const Lookup& lookup) {
  TranslationJobsConfig c;
  if (const auto workers = lookup("TRANSLATION_JOBS_WORKERS")) {
    if (auto on = parseBool(*workers)) {
      c.Workers = *on;
    } else {
      // The logged "true" is a literal and has to follow the default of `Workers` if that changes.
      platform::log::error("TRANSLATION_JOBS_WORKERS is not true or false",
                           {{"value", *workers}, {"used", "true"}});
    }
  }
  readWhole(lookup, "TRANSLATION_JOBS_CONCURRENCY", 1, c.Concurrency);
  // Too low and too high are handled differently: 0 is refused and leaves the default 4, while 100
  // is logged and lowered to 64.
  if (c.Concurrency > kMaxTranslationJobsConcurrency) {
    platform::log::error("TRANSLATION_JOBS_CONCURRENCY is above its maximum",
                         {{"value", std::to_string(c.Concurrency)},
                          {"used", std::to_string(kMaxTranslationJobsConcurrency)}});
    c.Concurrency = kMaxTranslationJobsConcurrency;
  }
  // These three budgets admit 0 because it stands for no limit; the counts and times below need a
  // positive number.
  readWhole(lookup, "TRANSLATION_JOBS_RPM", 0, c.RequestsPerMinute);
  readWhole(lookup, "TRANSLATION_JOBS_TPM", 0, c.TokensPerMinute);
  readWhole(lookup, "TRANSLATION_JOBS_DAILY_TOKENS", 0, c.DailyTokens);
  readWhole(lookup, "TRANSLATION_JOBS_ATTEMPTS", 1, c.Attempts);
  readWhole(lookup, "TRANSLATION_JOBS_LEASE_SECONDS", 1, c.Lease);
  readWhole(lookup, "TRANSLATION_JOBS_POLL_MS", 10, c.Poll);
  readWhole(lookup, "TRANSLATION_JOBS_BACKOFF_MS", 1, c.Backoff);
  readWhole(lookup, "TRANSLATION_JOBS_REQUEST_TIMEOUT_SECONDS", 1, c.RequestTimeout);
  readPrice(lookup, "TRANSLATION_JOBS_PRICE_INPUT_PER_MTOK", c.PriceInputPerMillion);
  readPrice(lookup, "TRANSLATION_JOBS_PRICE_OUTPUT_PER_MTOK", c.PriceOutputPerMillion);
  return c;
}

// Sections are independent: whatever a failed one managed to fill is kept, and the rest still
// load.
Config load(const Lookup& lookup) {
  Config config;
  logSection("database", loadEnv(config.Database, lookup));
  logSection("server", loadEnv(config.Server, lookup));
  logSection("auth", loadEnv(config.Auth, lookup));
  logSection("accounts", loadEnv(config.Accounts, lookup));
  // Loads the Google record directly, not through `OAuthConfig`, so a further provider would need
  // a line of its own here.
  logSection("outh google", loadEnv(config.OAuth.Google, lookup));
  logSection("app", loadEnv(config.App, lookup));
  logSection("email", loadEnv(config.Email, lookup));
  // Texts and lists cannot fail; logged all the same so that a later field type that can
  // fail is not silently ignored.
  logSection("i18n", loadEnv(config.I18n, lookup));
  logSection("pdf", loadEnv(config.Pdf, lookup));
  logSection("safety", loadEnv(config.Safety, lookup));
  logSection("server limits", loadEnv(config.Limits, lookup));
  config.OpenAI = loadOpenAI(lookup);
  config.TranslationJobs = loadTranslationJobs(lookup);
  return config;
}

Config load() {
  // Has to run before the record is built, since the lookups below see only what the environment
  // holds at that moment. A failure is logged and loading goes on.
  if (auto status = platform::dotenv::load(".env"); !status) {
    platform::log::error("not possible to load env: " + status.error().text());
  }
  return load(environment());
}

}  // namespace config
