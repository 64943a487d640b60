#pragma once

#include <chrono>
#include <cstddef>

namespace platform::http {

/// A request body up to this size is kept in memory while it arrives; a larger one goes to a
/// temporary file and is read into memory only once it is complete (see Limits::bodyMemory).
inline constexpr std::size_t kBodyInMemory = std::size_t{16} * 1024;
/// The most a connection reads from its socket ahead of the parser.
inline constexpr std::size_t kReadBufferLimit = std::size_t{16} * 1024;

/// Time and size limits of the server's connections. The time limits follow nginx's
/// (client_header_timeout, client_body_timeout, keepalive_timeout, send_timeout).
struct Limits {
  /// From the connection's start, or from the first byte of a request after the first, to the
  /// end of the request's header block. Then a connection that sent nothing is closed, one that
  /// sent part of a request is answered 408 and closed.
  std::chrono::milliseconds headerTimeout{60'000};
  /// Longest wait for more of a request body (between two reads); then 408 and close.
  std::chrono::milliseconds bodyTimeout{60'000};
  /// Longest wait for the next request on a kept-alive connection; then it is closed.
  std::chrono::milliseconds idleTimeout{75'000};
  /// Longest wait for the client to take more of a response (between two writes); then close.
  std::chrono::milliseconds sendTimeout{60'000};
  /// Open connections at most; further ones are answered 503 and closed. The descriptor limit
  /// of the process lowers it further (see effectiveConnectionCap).
  std::size_t maxConnections = 4096;
  /// Open connections from one client address at most; further ones are answered 503 and
  /// closed.
  std::size_t maxConnectionsPerClient = 512;
  /// Bytes of bodies larger than kBodyInMemory held in memory at once, over all connections; a
  /// completed body waits for room (then 503).
  std::size_t bodyMemory = std::size_t{32} * 1024 * 1024;
  /// Bytes of bodies held in temporary files at once, over all connections; a body that would
  /// pass it is answered 503 before it is read.
  std::size_t bodySpool = std::size_t{1024} * 1024 * 1024;
};

/// The open connections a process may hold with `descriptorLimit` descriptors: the rest stays
/// free for the database, outbound requests, files and temporary bodies (a quarter, at least
/// 64). `wanted` when that is lower.
std::size_t effectiveConnectionCap(std::size_t wanted, std::size_t descriptorLimit);

/// How often the connections' time limits are checked: a quarter of the shortest, between 50 ms
/// and 1 s. A limit thus acts at most that much late.
std::chrono::milliseconds sweepPeriod(const Limits& limits);

}  // namespace platform::http
