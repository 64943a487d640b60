#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/service/langsService/lang_service.hpp"
#include "platform/http/router.hpp"

namespace middleware {

/// The number a lang_id value (query key or cookie) writes: decimal digits only, no sign or
/// prefix, leading zeros allowed, at most 4294967295; nullopt for anything else.
std::optional<std::uint64_t> parseLangID(std::string_view text);

/// The primary language subtag of an Accept-Language header's first range, lower-cased, or "".
/// Quality values and later ranges are not looked at.
std::string parseAcceptLanguage(std::string_view header);

/// Picks the request's language from the query key `lang_id`, the cookie `lang_id`, the
/// Accept-Language header or the default language, the first that names a language, and stores
/// it with the service's texts in the local `i18n::kRequestLanguage`. Never answers itself.
platform::http::Handler LanguageMiddleware(const langsService::LangService& service);

}  // namespace middleware
