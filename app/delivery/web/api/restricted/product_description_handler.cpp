#include "app/delivery/web/api/restricted/product_description_handler.hpp"

#include <exception>
#include <limits>
#include <string>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "app/utils/i18n/translations_store.hpp"
#include "app/utils/responseErrors/response_errors.hpp"
#include "platform/http/binding.hpp"
#include "platform/http/headers.hpp"
#include "platform/http/query.hpp"

namespace restricted {
namespace {

using platform::http::Context;
using productDescriptionService::Updates;

platform::Status answerError(Context& ctx, const platform::Error& err) {
  ctx.sendJson(responseErrors::GetErrorStatus(err),
               boost::json::serialize(
                   boost::json::object{{"error", responseErrors::GetErrorCode(ctx, err)}}));
  return platform::okStatus();
}

// The guard sets the local; a route reached without it (a wiring fault) must not serve data.
bool hasUser(const Context& ctx) {
  return ctx.local<std::uint64_t>("userID") != nullptr;
}

platform::Result<Updates> decodeJson(std::string_view body) {
  boost::json::value parsed;
  try {
    boost::json::error_code ec;
    parsed = boost::json::parse(body, ec);
    if (ec) return platform::Error::make("invalid json: " + ec.message());
  } catch (const std::exception& e) {
    // Allocation failures and depth limits surface as exceptions even on the error-code path.
    return platform::Error::make(std::string("invalid json: ") + e.what());
  }
  Updates updates;
  if (parsed.is_null()) return updates;
  if (!parsed.is_object()) return platform::Error::make("json body is not an object");
  for (const auto& member : parsed.get_object()) {
    const boost::json::value& v = member.value();
    if (v.is_null()) {
      updates.insert_or_assign(std::string(member.key()), std::string());
    } else if (v.is_string()) {
      updates.insert_or_assign(std::string(member.key()),
                               std::string(v.get_string().data(), v.get_string().size()));
    } else {
      return platform::Error::make("json member \"" + std::string(member.key()) +
                                   "\" is not a string");
    }
  }
  return updates;
}

// The form body has been validated by bindBody, so every escape decodes here.
Updates decodeUrlEncoded(std::string_view body) {
  Updates updates;
  while (!body.empty()) {
    const size_t amp = body.find('&');
    const std::string_view pair = body.substr(0, amp);
    body = amp == std::string_view::npos ? std::string_view{} : body.substr(amp + 1);
    if (pair.empty()) continue;
    const size_t eq = pair.find('=');
    auto key = platform::http::percentDecode(pair.substr(0, eq), true);
    auto value = platform::http::percentDecode(
        eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1), true);
    if (key && value) updates.insert_or_assign(std::move(*key), std::move(*value));
  }
  return updates;
}

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back()))
    text.remove_suffix(1);
  return text;
}

// The value of parameter `name` in a header value such as `form-data; name="x"`: a token or a
// quoted string with backslash escapes.
std::optional<std::string> headerParameter(std::string_view headerValue, std::string_view name) {
  size_t i = headerValue.find(';');
  while (i != std::string_view::npos && i < headerValue.size()) {
    ++i;
    while (i < headerValue.size() && isBlank(headerValue[i]))
      ++i;
    const size_t eq = headerValue.find('=', i);
    if (eq == std::string_view::npos) return std::nullopt;
    const bool wanted = platform::http::iequals(trimBlanks(headerValue.substr(i, eq - i)), name);
    i = eq + 1;
    while (i < headerValue.size() && isBlank(headerValue[i]))
      ++i;
    std::string value;
    if (i < headerValue.size() && headerValue[i] == '"') {
      for (++i; i < headerValue.size() && headerValue[i] != '"'; ++i) {
        if (headerValue[i] == '\\' && i + 1 < headerValue.size()) ++i;
        value.push_back(headerValue[i]);
      }
      i = headerValue.find(';', i);
    } else {
      const size_t end = headerValue.find(';', i);
      value = trimBlanks(headerValue.substr(i, end - i));
      i = end;
    }
    if (wanted) return value;
  }
  return std::nullopt;
}

// The start of the next "--boundary" line at or after `from` and where the part after it begins;
// the same rules the body binder validated the body with.
struct Delimiter {
  size_t begin = 0;
  size_t end = 0;
  bool closing = false;
};

std::optional<Delimiter> findDelimiter(std::string_view body, std::string_view dashBoundary,
                                       size_t from) {
  const std::string lineStart = "\r\n" + std::string(dashBoundary);
  size_t at = from;
  while (true) {
    size_t afterBoundary = 0;
    size_t begin = 0;
    if (at == 0 && body.starts_with(dashBoundary)) {
      afterBoundary = dashBoundary.size();
    } else {
      begin = body.find(lineStart, at);
      if (begin == std::string_view::npos) return std::nullopt;
      afterBoundary = begin + lineStart.size();
    }
    const std::string_view rest = body.substr(afterBoundary);
    if (rest.starts_with("--")) return Delimiter{begin, body.size(), true};
    size_t i = 0;
    while (i < rest.size() && isBlank(rest[i]))
      ++i;
    if (rest.substr(i).starts_with("\r\n")) return Delimiter{begin, afterBoundary + i + 2, false};
    at = begin + 1;
  }
}

// The Content-Disposition value of a part's header block (continuation lines joined).
std::string dispositionOf(std::string_view block) {
  std::string found;
  bool inDisposition = false;
  while (!block.empty()) {
    const size_t crlf = block.find("\r\n");
    const std::string_view line = block.substr(0, crlf);
    block = crlf == std::string_view::npos ? std::string_view{} : block.substr(crlf + 2);
    if (!line.empty() && isBlank(line.front())) {
      if (inDisposition) found.append(" ").append(trimBlanks(line));
      continue;
    }
    const size_t colon = line.find(':');
    inDisposition = colon != std::string_view::npos &&
                    platform::http::iequals(line.substr(0, colon), "Content-Disposition") &&
                    found.empty();
    if (inDisposition) found = trimBlanks(line.substr(colon + 1));
  }
  return found;
}

// The multipart body has been validated by bindBody; this walk only collects its fields.
Updates decodeMultipart(std::string_view body, std::string_view contentType) {
  Updates updates;
  const auto boundary = headerParameter(contentType, "boundary");
  if (!boundary) return updates;
  const std::string dashBoundary = "--" + *boundary;
  auto delimiter = findDelimiter(body, dashBoundary, 0);
  while (delimiter && !delimiter->closing) {
    const size_t partStart = delimiter->end;
    delimiter = findDelimiter(body, dashBoundary, partStart);
    if (!delimiter) break;
    const std::string_view part = body.substr(partStart, delimiter->begin - partStart);
    const size_t headersEnd = part.starts_with("\r\n") ? 0 : part.find("\r\n\r\n");
    if (headersEnd == std::string_view::npos) continue;
    const std::string disposition = dispositionOf(part.substr(0, headersEnd));
    if (headerParameter(disposition, "filename") || headerParameter(disposition, "filename*")) {
      continue;
    }
    const auto name = headerParameter(disposition, "name");
    if (!name || name->empty()) continue;
    const size_t contentStart = headersEnd == 0 ? 2 : headersEnd + 4;
    updates.insert_or_assign(*name, std::string(part.substr(contentStart)));
  }
  return updates;
}

}  // namespace

std::optional<std::uint64_t> parseIDQuery(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  // "-0" is zero, not a negative id.
  if (negative && value != 0) return std::nullopt;
  return value;
}

std::optional<std::vector<std::uint64_t>> parseQueryIDs(
    const Context& ctx, std::initializer_list<std::string_view> keys) {
  std::vector<std::uint64_t> ids;
  ids.reserve(keys.size());
  for (const std::string_view key : keys) {
    const auto id = parseIDQuery(ctx.query(key).value_or(""));
    if (!id) return std::nullopt;
    ids.push_back(*id);
  }
  return ids;
}

platform::Result<Updates> decodeSaveBody(const platform::http::Request& request) {
  const std::string_view contentType = request.headers.get("Content-Type").value_or("");
  const std::string type = platform::http::mediaType(contentType);
  if (type == "application/json") return decodeJson(request.body);
  if (type != "application/x-www-form-urlencoded" && type != "multipart/form-data") {
    return platform::Error::make("unsupported content type \"" + type + "\"");
  }
  // The binder decides whether the form is well-formed; the walks below only collect every
  // field, which the binder, asked for a fixed list of names, would not.
  if (auto valid = platform::http::bindBody(request, {}); !valid) return valid.error();
  if (type == "multipart/form-data") return decodeMultipart(request.body, contentType);
  return decodeUrlEncoded(request.body);
}

platform::Status ProductDescriptionHandler::GetProductDescription(Context& ctx) const {
  if (!hasUser(ctx)) return answerError(ctx, responseErrors::ErrInvalidBody);
  const auto ids = parseQueryIDs(ctx, {"productID", "productShopID", "productLangID"});
  if (!ids) return answerError(ctx, responseErrors::ErrBadAttribute);
  auto description =
      productDescriptionService_->GetProductDescription((*ids)[0], (*ids)[1], (*ids)[2]);
  if (!description) return answerError(ctx, description.error());
  ctx.sendJson(200, model::toJson(*description));
  return platform::okStatus();
}

platform::Status ProductDescriptionHandler::SaveProductDescription(Context& ctx) const {
  if (!hasUser(ctx)) return answerError(ctx, responseErrors::ErrInvalidBody);
  const auto ids = parseQueryIDs(ctx, {"productID", "productShopID", "productLangID"});
  if (!ids) return answerError(ctx, responseErrors::ErrBadAttribute);
  auto updates = decodeSaveBody(ctx.request());
  if (!updates) return answerError(ctx, responseErrors::ErrInvalidBody);
  if (auto st = productDescriptionService_->SaveProductDescription((*ids)[0], (*ids)[1], (*ids)[2],
                                                                   *updates);
      !st) {
    return answerError(ctx, st.error());
  }
  ctx.sendJson(200,
               boost::json::serialize(boost::json::object{
                   {"message", i18n::T_(ctx, "product_description.successfully_updated_fields")}}));
  return platform::okStatus();
}

platform::Status ProductDescriptionHandler::TranslateProductDescription(Context& ctx) const {
  if (!hasUser(ctx)) return answerError(ctx, responseErrors::ErrInvalidBody);
  const auto ids =
      parseQueryIDs(ctx, {"productID", "productShopID", "productFromLangID", "productToLangID"});
  if (!ids) return answerError(ctx, responseErrors::ErrBadAttribute);
  auto translated = productDescriptionService_->TranslateProductDescription((*ids)[0], (*ids)[1],
                                                                            (*ids)[2], (*ids)[3]);
  if (!translated) return answerError(ctx, translated.error());
  ctx.sendJson(200, model::toJson(*translated));
  return platform::okStatus();
}

std::unique_ptr<ProductDescriptionHandler> NewProductDescriptionHandler(
    const productDescriptionService::ProductDescriptionService& service,
    const config::Config& cfg) {
  return std::make_unique<ProductDescriptionHandler>(service, cfg);
}

std::shared_ptr<ProductDescriptionRoutes> ProductDescriptionHandlerRoutes(
    const platform::http::Group& group) {
  auto routes = std::make_shared<ProductDescriptionRoutes>();
  routes->service = productDescriptionService::ProductDescriptionService::New();
  routes->handler = NewProductDescriptionHandler(*routes->service, config::cfg());
  const ProductDescriptionHandler* h = routes->handler.get();
  group.get("/get-product-description",
            [h](Context& ctx) { return h->GetProductDescription(ctx); });
  group.post("/save-product-description",
             [h](Context& ctx) { return h->SaveProductDescription(ctx); });
  group.get("/translate-product-description",
            [h](Context& ctx) { return h->TranslateProductDescription(ctx); });
  return routes;
}

}  // namespace restricted
