/*
 * Builds the JSON envelope around a payload that is already JSON text and sends it. The `Make`
 * overloads store the parts and set the status on the context, which `send` later reads back, so
 * `Make` has to come first. A shared payload is sent as three pieces, with the envelope split
 * around it; anything else is joined into one string.
 */
#include "app/utils/response/response.hpp"

#include <utility>

#include <boost/json/serialize.hpp>

#include "app/utils/i18n/json_text.hpp"

namespace response {

namespace {

/// The envelope around its payload: the text before the payload (through `"items":`) and the
/// text after it. Without a payload everything is in `head`.
struct Frame {
  std::string head;
  std::string tail;
};

// With message "ok", items and a count of 2, `head` is {"message":"ok","items": and `tail` is
// ,"count":2}. The reserved size is only a hint, as escaping may lengthen the message.
Frame frame(const Response& r, bool withItems, size_t reserve) {
  Frame f;
  f.head.reserve(r.Message.size() + reserve + 48);
  f.head += '{';
  bool first = true;
  // `first` is shared by both strings, so a count written to `tail` still gets its comma after the
  // items.
  const auto member = [&](std::string& out, std::string_view name) {
    if (!first) out += ',';
    first = false;
    out.append("\"").append(name).append("\":");
  };
  if (!r.Message.empty()) {
    member(f.head, "message");
    i18n::appendJsonString(f.head, r.Message);
  }
  std::string& after = withItems ? f.tail : f.head;
  if (withItems) member(f.head, "items");
  // Tests for presence, not value: a count of 0 is written.
  if (r.Count) {
    member(after, "count");
    after += std::to_string(*r.Count);
  }
  after += '}';
  return f;
}

}  // namespace

std::string Response::toJson() const {
  const std::string* items = ItemsJson ? &*ItemsJson : SharedItemsJson.get();
  // Passing the payload size leaves room in `head` for appending it.
  Frame f = frame(*this, items != nullptr, items != nullptr ? items->size() : 0);
  if (items != nullptr) f.head.append(*items).append(f.tail);
  return std::move(f.head);
}

void Response::send(platform::http::Context& ctx) const {
  const int status = ctx.response().status;
  if (ItemsJson || !SharedItemsJson) {
    ctx.sendJson(status, toJson());
    return;
  }
  Frame f = frame(*this, true, 0);
  ctx.sendJson(status, std::move(f.head), SharedItemsJson, std::move(f.tail), SharedItemsFd);
}

Response Make(platform::http::Context& ctx, int status, std::optional<std::string> itemsJson,
              std::optional<std::int64_t> count, std::string message) {
  ctx.response().status = status;
  return Response{std::move(message), std::move(itemsJson), count, nullptr, -1};
}

Response Make(platform::http::Context& ctx, int status,
              std::shared_ptr<const std::string> sharedItemsJson, int sharedItemsFd,
              std::optional<std::int64_t> count, std::string message) {
  ctx.response().status = status;
  // A descriptor is kept only with the text that keeps it open.
  const int fd = sharedItemsJson ? sharedItemsFd : -1;
  return Response{std::move(message), std::nullopt, count, std::move(sharedItemsJson), fd};
}

Response Make(platform::http::Context& ctx, int status, const boost::json::value& items,
              std::optional<std::int64_t> count, std::string message) {
  // The explicit optional selects the overload for ready JSON text. A JSON null becomes the text
  // null, so the items member is still written.
  return Make(ctx, status, std::optional<std::string>(boost::json::serialize(items)), count,
              std::move(message));
}

}  // namespace response
