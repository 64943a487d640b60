#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "platform/http/context.hpp"

/// The JSON envelope of the language and settings endpoints.
namespace response {

/// A message key of the envelope; converts to its text so the translation helpers take it as
/// they take any key.
struct ResponseMessage {
  std::string_view key;
  constexpr operator std::string_view() const noexcept {  // NOLINT(google-explicit-constructor)
    return key;
  }
};

/// The key of the success message.
inline constexpr ResponseMessage MessageOK{"message_ok"};
/// The key of the failure message.
inline constexpr ResponseMessage MessageNOK{"message_nok"};

/// The envelope {"message", "items", "count"}; each member is left out when empty or absent.
struct Response {
  std::string Message;
  /// The payload as JSON text, embedded as it is (so cached JSON needs no reparsing).
  std::optional<std::string> ItemsJson;
  std::optional<std::int64_t> Count;
  /// The payload as JSON text held elsewhere (a cached serialisation), used when `ItemsJson` is
  /// absent; it is written out without being copied.
  std::shared_ptr<const std::string> SharedItemsJson;
  /// A file holding exactly `*SharedItemsJson` and open as long as it is held, or -1.
  int SharedItemsFd = -1;

  /// The envelope as a JSON object text, keys in the order message, items, count.
  [[nodiscard]] std::string toJson() const;
  /// Answers `ctx` with the envelope, keeping the status `Make` set.
  void send(platform::http::Context& ctx) const;
};

/// An envelope of the three parts; also sets the response status of `ctx` to `status`.
Response Make(platform::http::Context& ctx, int status, std::optional<std::string> itemsJson,
              std::optional<std::int64_t> count, std::string message);

/// `Make` with a payload whose JSON text is shared, not copied.
Response Make(platform::http::Context& ctx, int status,
              std::shared_ptr<const std::string> sharedItemsJson, int sharedItemsFd,
              std::optional<std::int64_t> count, std::string message);

/// `Make` with the payload given as a JSON value.
Response Make(platform::http::Context& ctx, int status, const boost::json::value& items,
              std::optional<std::int64_t> count, std::string message);

}  // namespace response
