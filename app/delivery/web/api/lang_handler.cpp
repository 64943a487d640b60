#include "app/delivery/web/api/lang_handler.hpp"

#include <limits>

#include "platform/http/context.hpp"

namespace api {

std::uint64_t parseLangIdQuery(std::string_view text) {
  if (text.empty()) return 0;
  bool negative = false;
  size_t i = 0;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    i = 1;
  }
  if (i == text.size()) return 0;
  // Accumulate as a magnitude and clamp at the signed bounds, as a saturating parse does.
  constexpr auto kMaxPos = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  constexpr std::uint64_t kMaxNeg = kMaxPos + 1;
  std::uint64_t magnitude = 0;
  bool overflow = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return 0;
    if (!overflow) {
      magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
      if (magnitude > kMaxNeg) overflow = true;
    }
  }
  std::int64_t value = 0;
  if (negative) {
    value = (overflow || magnitude >= kMaxNeg) ? std::numeric_limits<std::int64_t>::min()
                                               : -static_cast<std::int64_t>(magnitude);
  } else {
    value = (overflow || magnitude > kMaxPos) ? std::numeric_limits<std::int64_t>::max()
                                              : static_cast<std::int64_t>(magnitude);
  }
  return static_cast<std::uint64_t>(value);
}

void LangHandler::InitLanguage(const platform::http::Group& api) const {
  api.get("/langs", [this](platform::http::Context& ctx) { return GetLanguages(ctx); });
  api.get("/translations", [this](platform::http::Context& ctx) { return GetTranslations(ctx); });
  api.get(kReloadPath, [this](platform::http::Context& ctx) { return ReloadTranslations(ctx); });
}

platform::Status LangHandler::GetLanguages(platform::http::Context& ctx) const {
  const auto envelope = service_->GetActive(ctx);
  ctx.sendJson(ctx.response().status, envelope.toJson());
  return platform::okStatus();
}

platform::Status LangHandler::GetTranslations(platform::http::Context& ctx) const {
  const std::uint64_t langID = parseLangIdQuery(ctx.query("lang_id").value_or(""));
  const std::string scope = ctx.query("scope").value_or("");
  const std::string component = ctx.query("components").value_or("");
  std::vector<std::string> components;
  if (!component.empty()) components.push_back(component);
  const auto envelope = service_->GetTranslations(ctx, langID, scope, components);
  envelope.send(ctx);
  return platform::okStatus();
}

platform::Status LangHandler::ReloadTranslations(platform::http::Context& ctx) const {
  const auto envelope = service_->ReloadTranslationsResponse(ctx);
  ctx.sendJson(ctx.response().status, envelope.toJson());
  return platform::okStatus();
}

}  // namespace api
