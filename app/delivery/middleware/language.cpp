/*
 * Settles the request's language before later handlers run, trying the sources in order and
 * stopping at the first that the language service recognises. Ids and ISO codes are only parsed
 * here; the service decides whether they name a language. A source that is absent, malformed or
 * unknown falls through silently to the next, and if even the default cannot be read the request
 * goes on without the local being set.
 */
#include "app/delivery/middleware/language.hpp"

#include <cstdint>
#include <optional>

#include "platform/core/text.hpp"
#include "platform/http/context.hpp"

namespace middleware {
namespace {

std::string_view trim(std::string_view s) {
  return platform::trimAscii(s, " \t\n\r");
}

bool chooseById(platform::http::Context& ctx, const langsService::LangService& service,
                const std::optional<std::string>& raw) {
  if (!raw || raw->empty()) return false;
  const auto id = parseLangID(*raw);
  // Zero parses as a number but is refused here without asking the service.
  if (!id || *id == 0) return false;
  if (!service.GetLanguageById(*id)) return false;
  ctx.set(i18n::kRequestLanguage, {*id, &service.Texts()});
  return true;
}

bool choose(platform::http::Context& ctx, const langsService::LangService& service,
            const platform::Result<model::Language>& lang) {
  if (!lang) return false;
  ctx.set(i18n::kRequestLanguage, {lang->ID, &service.Texts()});
  return true;
}

}  // namespace

std::optional<std::uint64_t> parseLangID(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // `v` is at most 4294967295 before this step, so it reaches at most 42949672959, far inside 64
    // bits.
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked per digit, so that any number of leading zeros is read and nothing overflows.
    if (v > 0xFFFFFFFFULL) return std::nullopt;
  }
  return v;
}

std::string parseAcceptLanguage(std::string_view header) {
  // "de-AT;q=0.8, en" is cut to "de-AT;q=0.8", then "de-AT", then "de".
  std::string_view first = trim(header.substr(0, header.find(',')));
  if (first.empty()) return {};
  if (const size_t semi = first.find(';'); semi != std::string_view::npos) {
    first = trim(first.substr(0, semi));
  }
  if (const size_t dash = first.find('-'); dash != std::string_view::npos)
    first = first.substr(0, dash);
  return platform::lowerAscii(first);
}

platform::http::Handler LanguageMiddleware(const langsService::LangService& service) {
  // The handler holds a reference and the stored local a pointer to the texts, so the service has
  // to outlive both.
  return [&service](platform::http::Context& ctx) -> platform::Status {
    if (!chooseById(ctx, service, ctx.query("lang_id")) &&
        !chooseById(ctx, service, ctx.cookie("lang_id"))) {
      bool chosen = false;
      if (const auto header = ctx.header("Accept-Language"); header && !header->empty()) {
        const std::string iso = parseAcceptLanguage(*header);
        if (!iso.empty()) chosen = choose(ctx, service, service.GetLanguageByISOCode(iso));
      }
      if (!chosen) choose(ctx, service, service.GetDefaultLanguage());
    }
    return ctx.next();
  };
}

}  // namespace middleware
