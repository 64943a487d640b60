#pragma once

#include <any>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/core/error.hpp"
#include "platform/http/message.hpp"
#include "platform/http/method.hpp"
#include "platform/http/stream.hpp"

namespace platform::http {

class Router;
class Context;

/// The key of one per-request value of type `T`. Each key is one object, declared once (as an
/// `inline constexpr` variable) beside the code that produces the value; keys are told apart
/// by their address, so two keys never meet even when their names are equal. The name is only
/// for people reading a debugger.
template <class T>
class Local final {
 public:
  using Value = T;
  explicit constexpr Local(std::string_view name) : name_(name) {}
  Local(const Local&) = delete;
  Local& operator=(const Local&) = delete;

  [[nodiscard]] constexpr std::string_view name() const { return name_; }

 private:
  std::string_view name_;
};

/// Turns an error that reached the top of the chain into the answer.
using ErrorHandler = std::function<Status(Context&, const Error&)>;

/// One request in flight: the request, the response being built, per-request locals, and the
/// position in the entry list that `next` continues from.
class Context final {
 public:
  Context(Request& request, Response& response, Method method, const Router& router,
          const ErrorHandler& errorHandler);

  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  [[nodiscard]] const Request& request() const { return *request_; }
  [[nodiscard]] Request& request() { return *request_; }
  [[nodiscard]] Response& response() { return *response_; }
  [[nodiscard]] const Response& response() const { return *response_; }

  [[nodiscard]] Method methodValue() const { return method_; }
  [[nodiscard]] std::string_view method() const { return request_->method; }
  /// The raw request path, without query.
  [[nodiscard]] std::string_view path() const { return request_->path; }
  /// The path as routes compare it (see `foldPath`).
  [[nodiscard]] std::string_view foldedPath() const { return foldedPath_; }

  /// True once the client has closed its connection (or it failed) while this request runs, so
  /// that a handler waiting on a slow peer can give up. A client that only ended its sending
  /// side counts as gone too. Safe to call from any thread while the request runs.
  [[nodiscard]] bool clientGone() const;

  /// The first value of query key `key`, form-decoded.
  [[nodiscard]] std::optional<std::string> query(std::string_view key) const;
  /// The first value of request header `name`.
  [[nodiscard]] std::optional<std::string_view> header(std::string_view name) const;
  /// The value of request cookie `name`.
  [[nodiscard]] std::optional<std::string> cookie(std::string_view name) const;

  /// Passes the request on to the next matching entry.
  Status next();
  /// Answers `error` through the application's error handler (a bare 500 when that fails).
  void handleError(const Error& error);

  /// Checks that every response field may be sent (see firstUnsafeField). When one may not, its
  /// name is logged (never its value), the answer built so far is dropped, header fields
  /// included, and the result is the 500 error to answer with instead.
  Status checkResponseFields();

  /// Sets a response header, replacing earlier values.
  void setHeader(std::string_view name, std::string_view value);
  /// Sets the status and body with its content type.
  void send(int status, std::string_view contentType, std::string body);
  /// Sets the status and a body shared with other responses (held texts, cached files).
  void sendShared(int status, std::string_view contentType,
                  std::shared_ptr<const std::string> body);
  /// Answers with a JSON text (content type "application/json; charset=utf-8").
  void sendJson(int status, std::string json);
  /// Answers with the JSON text `head` + `*shared` + `tail`, where `shared` is held, not copied;
  /// `sharedFd`, when not negative, is a file holding exactly `*shared` that lives as long as
  /// `shared`'s owner (see MemoryFile).
  void sendJson(int status, std::string head, std::shared_ptr<const std::string> shared,
                std::string tail, int sharedFd = -1);
  /// Answers with a plain text (content type "text/plain; charset=utf-8").
  void sendText(int status, std::string text);
  /// Answers with a body that `producer` writes while the connection stays open (Server-Sent
  /// Events, say). The head goes out once the chain has returned, with the header fields set by
  /// then and without Content-Length: chunked for HTTP/1.1 (so that the last chunk tells a whole
  /// stream from a cut one), up to the close for HTTP/1.0; the connection closes after the
  /// stream. A HEAD request gets the head only. The producer runs after this request's context
  /// is gone (see `StreamProducer`); an error answer set later replaces the stream.
  void stream(int status, std::string_view contentType, StreamProducer producer);
  /// Answers with a redirect to `location`.
  void redirect(std::string_view location, int status);

  /// Stores the per-request value of `key`, replacing an earlier one.
  template <class T>
  void set(const Local<T>& key, std::type_identity_t<T> value) {
    store(&key, std::any(std::move(value)));
  }
  /// The per-request value of `key`, or null when none was stored.
  template <class T>
  [[nodiscard]] const T* get(const Local<T>& key) const {
    return std::any_cast<T>(find(&key));
  }

 private:
  friend class Router;

  Request* request_;
  Response* response_;
  Method method_;
  const Router* router_;
  const ErrorHandler* errorHandler_;
  std::string foldedPath_;
  size_t next_ = 0;
  bool routeMatched_ = false;
  void store(const void* key, std::any value);
  [[nodiscard]] const std::any* find(const void* key) const;

  // Keyed by the address of the `Local`; the value always has the key's type.
  std::vector<std::pair<const void*, std::any>> locals_;
};

}  // namespace platform::http
