// libFuzzer target for the language choice of a request: the lang_id query key and cookie and
// the Accept-Language header, through the real middleware, router and context over a language
// table held in memory.
//
// Input: "<raw query>\n<Cookie header>\n<Accept-Language header>"; a missing line is a header
// the request does not carry.
//
// Invariants: the language is that of the first of query and cookie whose lang_id is a decimal
// id (digits only, 1 to 4294967295, leading zeros allowed) of a known language, else that of
// the Accept-Language header's primary subtag, else the default; the subtag is lower case,
// holds no ',', ';' or '-', does not start with a blank, comes from the first range and does
// not change with letter case, quality values or later ranges.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/delivery/middleware/language.hpp"
#include "app/langs/langs_repo.hpp"
#include "app/service/langsService/lang_service.hpp"
#include "app/utils/i18n/translations_store.hpp"
#include "platform/http/context.hpp"
#include "platform/http/cookie.hpp"
#include "platform/http/query.hpp"
#include "platform/http/router.hpp"
#include "tests/fuzz/fuzz_support.hpp"

namespace {

struct Known {
  std::uint64_t id;
  const char* iso;
};

constexpr Known kLanguages[] = {{1, "en"}, {2, "pl"}, {7, "de"}, {4294967295, "zz"}};
constexpr std::uint64_t kDefaultID = 1;

platform::Result<model::Language> languageWhere(bool (*pick)(const Known&, const void*),
                                                const void* arg) {
  for (const Known& k : kLanguages) {
    if (!pick(k, arg)) continue;
    model::Language l;
    l.ID = k.id;
    l.ISOCode = k.iso;
    l.IsDefault = k.id == kDefaultID;
    return l;
  }
  return platform::Error::make("record not found");
}

}  // namespace

// The language table of this target: the repository's reads, answered from kLanguages instead
// of the database (langs_repo.cpp is not linked).
namespace langs {

platform::Result<model::Language> LangsRepo::GetDefault() const {
  return languageWhere([](const Known& k, const void*) { return k.id == kDefaultID; }, nullptr);
}

platform::Result<model::Language> LangsRepo::GetByISOCode(const std::string& isoCode) const {
  return languageWhere(
      [](const Known& k, const void* arg) {
        const auto& code = *static_cast<const std::string*>(arg);
        return code.empty() || code == k.iso;
      },
      &isoCode);
}

platform::Result<model::Language> LangsRepo::GetById(std::uint64_t id) const {
  return languageWhere(
      [](const Known& k, const void* arg) {
        const auto want = *static_cast<const std::uint64_t*>(arg);
        return want == 0 || k.id == want;
      },
      &id);
}

}  // namespace langs

namespace {

using fuzz::require;

std::optional<std::uint64_t> referenceNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  unsigned __int128 v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    if (v <= 0xFFFFFFFFULL) v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > 0xFFFFFFFFULL) return std::nullopt;
  return static_cast<std::uint64_t>(v);
}

// The known language a lang_id value names, if any.
std::optional<std::uint64_t> referenceID(const std::optional<std::string>& raw) {
  if (!raw) return std::nullopt;
  const auto v = referenceNumber(*raw);
  require(middleware::parseLangID(*raw) == v);
  if (!v || *v == 0) return std::nullopt;
  for (const Known& k : kLanguages) {
    if (k.id == *v) return v;
  }
  return std::nullopt;
}

void checkSubtag(std::string_view header) {
  const std::string iso = middleware::parseAcceptLanguage(header);
  require(iso == fuzz::lowerAscii(iso));
  require(iso.find_first_of(",;-") == std::string::npos);
  if (iso.empty()) return;
  require(std::string_view(" \t\r\n").find(iso.front()) == std::string_view::npos);
  const std::string lowered = fuzz::lowerAscii(header);
  require(lowered.substr(0, lowered.find(',')).find(iso) != std::string::npos);
  require(middleware::parseAcceptLanguage(fuzz::upperAscii(header)) == iso);
  require(middleware::parseAcceptLanguage(std::string(header) + ", xx-YY;q=0.1") == iso);
  if (header.find_first_of(",;") == std::string_view::npos) {
    require(middleware::parseAcceptLanguage(std::string(header) + ";q=0.5") == iso);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> lines = fuzz::split(fuzz::asText(data, size), '\n');
  platform::http::Request req;
  req.method = "GET";
  req.path = "/api/v1/translations";
  req.query = std::string(lines[0]);
  if (lines.size() > 1) req.headers.add("Cookie", std::string(lines[1]));
  if (lines.size() > 2) req.headers.add("Accept-Language", std::string(lines[2]));
  if (lines.size() > 2) checkSubtag(lines[2]);

  static i18n::TranslationsStore texts;
  static const langsService::LangService service(nullptr, texts);
  static const platform::http::Router router = [] {
    platform::http::Router r;
    r.use("/", middleware::LanguageMiddleware(service));
    r.add(platform::http::Method::Get, "/*",
          [](platform::http::Context&) { return platform::okStatus(); });
    return r;
  }();
  platform::http::Response res;
  const platform::http::ErrorHandler onError;
  platform::http::Context ctx(req, res, platform::http::Method::Get, router, onError);
  require(router.runFrom(ctx, 0).ok());

  std::optional<std::uint64_t> expected =
      referenceID(platform::http::queryValue(req.query, "lang_id"));
  if (!expected && lines.size() > 1) {
    expected = referenceID(platform::http::cookieValue(lines[1], "lang_id"));
  }
  if (!expected && lines.size() > 2 && !lines[2].empty()) {
    const std::string iso = middleware::parseAcceptLanguage(lines[2]);
    for (const Known& k : kLanguages) {
      if (!iso.empty() && iso == k.iso) expected = k.id;
    }
  }
  if (!expected) expected = kDefaultID;

  const auto* lang = ctx.get(i18n::kRequestLanguage);
  require(lang != nullptr);
  require(lang->ID == *expected && lang->Texts == &texts);
  return 0;
}
