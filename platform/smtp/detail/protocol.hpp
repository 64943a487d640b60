#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.hpp"

/// The pure parts of an SMTP exchange: reading replies, the EHLO keywords, the commands the
/// client writes and the transparency of the message data. No I/O here, so each can be tested
/// on plain strings.
namespace platform::smtp::detail {

/// A reply that has not ended after this many bytes is refused: a server cannot make the client
/// buffer without bound.
inline constexpr std::size_t kMaxReplySize = std::size_t{64} * 1024;

/// One server reply: its three-digit code and the text of each of its lines.
struct Reply {
  int code = 0;
  std::vector<std::string> lines;

  /// "250 first; second": the code and the lines, for error messages.
  [[nodiscard]] std::string text() const;

  friend bool operator==(const Reply&, const Reply&) = default;
};

/// Takes the first complete reply, multi-line ("250-...") or not, off the front of `buffer`.
/// Lines end in CRLF or a bare LF. No value while the reply is still incomplete (the buffer is
/// left as it was); an error for a malformed line, a continuation line with another code, or a
/// reply longer than `kMaxReplySize`.
Result<std::optional<Reply>> takeReply(std::string& buffer);

/// The service extensions of a positive EHLO reply: upper-case keyword to its parameters.
struct Extensions {
  std::map<std::string, std::string, std::less<>> keywords;

  [[nodiscard]] bool has(std::string_view keyword) const { return keywords.contains(keyword); }
};

/// The extensions announced by the lines after the first of an EHLO reply.
Extensions parseExtensions(const Reply& ehloReply);

/// Refuses an address holding a carriage return or a line feed, which would let it end the
/// command early and smuggle in commands of its own.
Status checkAddress(std::string_view address);

/// The initial response of AUTH PLAIN: base64 of an empty authorisation identity, NUL, `user`,
/// NUL, `password`.
std::string authPlainResponse(std::string_view user, std::string_view password);

/// "MAIL FROM:<from>", with " BODY=8BITMIME" and " SMTPUTF8" when the server offers them.
std::string mailFromCommand(std::string_view from, const Extensions& extensions);

/// The message as DATA sends it: a line starting with a full stop gets a second one, a bare LF
/// becomes CRLF (CRLF stays as it is), the data is made to end in CRLF, and the end-of-data
/// line "." follows.
std::string encodeData(std::string_view message);

/// True for the host names to which credentials may go without TLS: the loopback names
/// "localhost", "127.0.0.1" and "::1", written exactly so.
bool isLoopbackName(std::string_view host);

}  // namespace platform::smtp::detail
