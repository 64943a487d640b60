#pragma once

#include <chrono>
#include <functional>
#include <string_view>

namespace platform::http {

/// What the producer of a streamed response writes with (see `Context::stream`). It lives on the
/// connection's coroutine and may be used only there, by the producer, while the producer runs.
class StreamWriter {
 public:
  StreamWriter() = default;
  StreamWriter(const StreamWriter&) = delete;
  StreamWriter& operator=(const StreamWriter&) = delete;
  virtual ~StreamWriter() = default;

  /// Sends `chunk` now, suspending only this connection while the client's socket is full, up to
  /// the server's send time limit. False once the client is gone, did not take the bytes in time,
  /// or the server is stopping and the socket has no room; every later call is false too. An
  /// empty chunk sends nothing.
  virtual bool write(std::string_view chunk) = 0;
  /// Waits `duration`, suspending only this connection. False, possibly early, when the client
  /// goes away (closes or resets its connection) or the server is stopping; bytes the client
  /// sends meanwhile are read and dropped.
  virtual bool sleep(std::chrono::milliseconds duration) = 0;
  /// True once the client has gone away, as far as is known without waiting.
  [[nodiscard]] virtual bool clientGone() = 0;
};

/// Writes the body of a streamed response. It runs after the middleware and the handler have
/// returned, on the connection's coroutine: what it needs of the request must be captured by
/// value, and it must hold no resource across `sleep` that other connections wait for (a
/// database connection is taken and given back by each statement).
using StreamProducer = std::function<void(StreamWriter&)>;

}  // namespace platform::http
