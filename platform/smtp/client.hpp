#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.hpp"

/// Handing one mail to an SMTP server: one blocking exchange over its own TCP connection, with
/// STARTTLS whenever the server offers it and the PLAIN mechanism for authentication. Every wait
/// is bounded, so a stalled server costs the caller at most the time limits below per step, and
/// at most `Settings::exchangeTimeout` for the whole exchange.
namespace platform::smtp {

/// How long connecting may take, over all addresses the host name resolves to.
inline constexpr std::chrono::seconds kConnectTimeout{10};
/// How long the server may take for each reply (the greeting included), and how long each
/// write (one command, the whole message) and the TLS handshake may take.
inline constexpr std::chrono::seconds kIoTimeout{30};

/// Where to deliver and how to sign in.
struct Settings {
  /// Host name or IP address; also the name the TLS certificate must be valid for.
  std::string host;
  std::uint16_t port = 587;
  std::string user;
  std::string password;
  std::chrono::milliseconds connectTimeout = kConnectTimeout;
  std::chrono::milliseconds ioTimeout = kIoTimeout;
  /// How long the whole exchange may take, connecting included; zero: only the limits per step.
  std::chrono::milliseconds exchangeTimeout{0};
  /// A descriptor that becomes readable when the exchange must stop at once (an eventfd, the
  /// read end of a pipe); every wait watches it, and the send then fails with `ErrCancelled`.
  /// -1: none. Name resolution before connecting is not interrupted.
  int cancelFd = -1;
  /// The name the client greets the server with.
  std::string heloName = "localhost";
};

/// What `send` reports when `Settings::cancelFd` became readable before the exchange ended.
inline const Error ErrCancelled = Error::make("mail exchange cancelled");

/// In the chain of what `send` reports when the server refused this mail for good: a permanent
/// (5xx) reply to MAIL FROM, RCPT TO, DATA or the message itself. The same mail would be refused
/// again; other failures (4xx replies, refused sign-in, the network) may pass.
inline const Error ErrMailRefused = Error::make("server refused");

/// One header field of a message.
struct HeaderField {
  std::string name;
  std::string value;
};

/// A message of "name: value\r\n" lines for `fields` in their order, an empty line and `body`
/// unchanged. Values are neither encoded nor folded.
std::string buildMessage(const std::vector<HeaderField>& fields, std::string_view body);

/// The checks of the envelope that `send` makes before connecting: an address holding CR or LF
/// is refused ("sender: ..." or "recipient: ...").
Status checkEnvelope(const std::string& from, const std::string& to);

/// Delivers `message` with envelope sender `from` to the single recipient `to`: greeting, EHLO
/// (HELO when refused), STARTTLS when offered, AUTH PLAIN after EHLO, MAIL, RCPT, DATA, QUIT.
/// Credentials go out only over TLS or to a loopback host name. The envelope is checked with
/// `checkEnvelope` before connecting. Blocks the calling thread; every failure, also a negative
/// reply (whose text the error carries), ends the exchange. Once the server has accepted the
/// message the mail is delivered: a failure of the QUIT after it is not reported.
Status send(const Settings& settings, const std::string& from, const std::string& to,
            const std::string& message);

}  // namespace platform::smtp
