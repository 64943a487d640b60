#include "app/utils/response/response.hpp"

#include <utility>

#include <boost/json/serialize.hpp>

#include "app/utils/i18n/json_text.hpp"

namespace response {

std::string Response::toJson() const {
  std::string out;
  out.reserve(Message.size() + (ItemsJson ? ItemsJson->size() : 0) + 48);
  out += '{';
  bool first = true;
  const auto member = [&](std::string_view name) {
    if (!first) out += ',';
    first = false;
    out.append("\"").append(name).append("\":");
  };
  if (!Message.empty()) {
    member("message");
    i18n::appendJsonString(out, Message);
  }
  if (ItemsJson) {
    member("items");
    out += *ItemsJson;
  }
  if (Count) {
    member("count");
    out += std::to_string(*Count);
  }
  out += '}';
  return out;
}

Response Make(platform::http::Context& ctx, int status, std::optional<std::string> itemsJson,
              std::optional<std::int64_t> count, std::string message) {
  ctx.response().status = status;
  return Response{std::move(message), std::move(itemsJson), count};
}

Response Make(platform::http::Context& ctx, int status, const boost::json::value& items,
              std::optional<std::int64_t> count, std::string message) {
  return Make(ctx, status, std::optional<std::string>(boost::json::serialize(items)), count,
              std::move(message));
}

}  // namespace response
