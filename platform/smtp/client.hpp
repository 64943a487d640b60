#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.hpp"

/// Handing one mail to an SMTP server: one blocking exchange over its own TCP connection, with
/// STARTTLS whenever the server offers it and the PLAIN mechanism for authentication. Every wait
/// is bounded, so a stalled server costs the caller at most the time limits below per step.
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
  /// The name the client greets the server with.
  std::string heloName = "localhost";
};

/// One header field of a message.
struct HeaderField {
  std::string name;
  std::string value;
};

/// A message of "name: value\r\n" lines for `fields` in their order, an empty line and `body`
/// unchanged. Values are neither encoded nor folded.
std::string buildMessage(const std::vector<HeaderField>& fields, std::string_view body);

/// Delivers `message` with envelope sender `from` to the single recipient `to`: greeting, EHLO
/// (HELO when refused), STARTTLS when offered, AUTH PLAIN after EHLO, MAIL, RCPT, DATA, QUIT.
/// Credentials go out only over TLS or to a loopback host name. An address holding CR or LF is
/// refused before connecting. Blocks the calling thread; every failure, also a negative reply
/// (whose text the error carries), ends the exchange.
Status send(const Settings& settings, const std::string& from, const std::string& to,
            const std::string& message);

}  // namespace platform::smtp
