/*
 * Serves the active languages, the translations and their reload as JSON by passing each request
 * to the language service and wrapping the outcome with a message from the catalogue. A service
 * failure is answered right here with its own status and text, after which the handler returns
 * okStatus, so the chain sees no error. Query values are read leniently: a malformed language
 * number becomes 0 and is left to the service instead of being refused.
 */
#include "app/delivery/web/api/lang_handler.hpp"

#include <limits>

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "app/utils/response/response.hpp"
#include "app/view/language.hpp"
#include "platform/http/context.hpp"

namespace handlers {

std::uint64_t parseLangIdQuery(std::string_view text) {
  if (text.empty()) return 0;
  bool negative = false;
  size_t i = 0;
  // One sign is accepted, and a sign with no digits after it counts as 0.
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    i = 1;
  }
  if (i == text.size()) return 0;
  // Accumulate as a magnitude and clamp at the signed bounds, as a saturating parse does.
  constexpr auto kMaxPos = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // The negative range reaches one further than the positive: 9223372036854775808 against
  // 9223372036854775807.
  constexpr std::uint64_t kMaxNeg = kMaxPos + 1;
  std::uint64_t magnitude = 0;
  bool overflow = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    // One foreign character voids the whole value: "12a" gives 0, not 12, and so does a blank.
    if (c < '0' || c > '9') return 0;
    if (!overflow) {
      magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
      if (magnitude > kMaxNeg) overflow = true;
    }
  }
  std::int64_t value = 0;
  if (negative) {
    // A magnitude of exactly 2^63 takes the minimum directly, since it has no positive signed
    // counterpart that could be negated.
    value = (overflow || magnitude >= kMaxNeg) ? std::numeric_limits<std::int64_t>::min()
                                               : -static_cast<std::int64_t>(magnitude);
  } else {
    value = (overflow || magnitude > kMaxPos) ? std::numeric_limits<std::int64_t>::max()
                                              : static_cast<std::int64_t>(magnitude);
  }
  // The conversion wraps modulo 2^64, so "-1" comes out as 18446744073709551615.
  return static_cast<std::uint64_t>(value);
}

// The lambdas hold `this`, so the handler must stay at its address for as long as the routes can
// be called.
void LangHandler::Routes(const platform::http::Group& api) const {
  api.get("/langs", [this](platform::http::Context& ctx) { return GetLanguages(ctx); });
  api.get("/translations", [this](platform::http::Context& ctx) { return GetTranslations(ctx); });
  api.get(kReloadPath, [this](platform::http::Context& ctx) { return ReloadTranslations(ctx); });
}

platform::Status LangHandler::GetLanguages(platform::http::Context& ctx) const {
  auto languages = service_->GetActive();
  if (!languages) {
    response::Make(ctx, 400, std::nullopt, std::nullopt, i18n::T_(ctx, response::MessageNOK))
        .send(ctx);
    return platform::okStatus();
  }
  // With no active language this still answers 200, with an empty array and a count of 0.
  boost::json::array items;
  items.reserve(languages->size());
  for (const auto& l : *languages)
    items.emplace_back(view::toJsonObject(l));
  const auto count = static_cast<std::int64_t>(languages->size());
  response::Make(ctx, 200, boost::json::serialize(items), count, i18n::T_(ctx, response::MessageOK))
      .send(ctx);
  return platform::okStatus();
}

platform::Status LangHandler::GetTranslations(platform::http::Context& ctx) const {
  const std::uint64_t langID = parseLangIdQuery(ctx.query("lang_id").value_or(""));
  const std::string scope = ctx.query("scope").value_or("");
  const std::string component = ctx.query("components").value_or("");
  std::vector<std::string> components;
  // The value is passed on whole as a single entry: "a,b" is not split at the comma here. An
  // absent or empty value leaves the list empty.
  if (!component.empty()) components.push_back(component);
  const auto result = service_->GetTranslations(langID, scope, components);
  if (result.error) {
    response::Make(ctx, 400, std::nullopt, std::nullopt,
                   i18n::T_(ctx, LangMessage::TranslationsNotLoaded))
        .send(ctx);
    return platform::okStatus();
  }
  auto items = i18n::sharedJson(result.translations);
  response::Make(ctx, 200, std::move(items.text), items.fd, std::nullopt,
                 i18n::T_(ctx, LangMessage::TranslationsLoaded))
      .send(ctx);
  return platform::okStatus();
}

// A failed reload is answered with 500, where the two reading endpoints use 400. On success the
// data is a fixed JSON text, handed over already serialized like the language list.
platform::Status LangHandler::ReloadTranslations(platform::http::Context& ctx) const {
  if (const auto st = service_->ReloadTranslations(); !st) {
    response::Make(ctx, 500, std::nullopt, std::nullopt, i18n::T_(ctx, LangMessage::LangsNotLoaded))
        .send(ctx);
    return platform::okStatus();
  }
  response::Make(ctx, 200, std::string(R"({"status":"success"})"), std::nullopt,
                 i18n::T_(ctx, LangMessage::LangsLoaded))
      .send(ctx);
  return platform::okStatus();
}

}  // namespace handlers
