/*
 * Carries one request through the handler chain and builds its answer. Lookups read the caller's
 * request, while the send family writes the caller's response, clearing the previous body source
 * before setting a new one. Control moves on through the router, and errors end in a handler call
 * with a bare 500 as fallback. Per-request values sit in a small list searched by key address.
 */
#include "platform/http/context.hpp"

#include <poll.h>
#include <sys/socket.h>

#include "platform/http/cookie.hpp"
#include "platform/http/headers.hpp"
#include "platform/http/query.hpp"
#include "platform/http/router.hpp"
#include "platform/log/log.hpp"

namespace platform::http {

// Keeps pointers to all the reference arguments, so they must outlive the context. The folded path
// is computed once here and does not follow later changes to the request's path.
Context::Context(Request& request, Response& response, Method method, const Router& router,
                 const ErrorHandler& errorHandler)
    : request_(&request),
      response_(&response),
      method_(method),
      router_(&router),
      errorHandler_(&errorHandler),
      foldedPath_(foldPath(request.path)) {}

bool Context::clientGone() const {
  const int fd = request_->connectionFd;
  if (fd < 0) return false;
  // Only looked at, never read: the bytes of a pipelined request stay for the connection.
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  // A zero timeout makes this a check without waiting; no event, or a failed poll, counts as still
  // connected.
  if (::poll(&p, 1, 0) <= 0) return false;
  if ((p.revents & (POLLHUP | POLLERR | POLLRDHUP)) != 0) return true;
  char c = 0;
  // Readable can mean data or end of stream: a peeked byte gives 1 (still there), an orderly close
  // gives 0 (gone), and an error gives -1, which is not taken as gone.
  return ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

std::optional<std::string> Context::query(std::string_view key) const {
  return queryValue(request_->query, key);
}

std::optional<std::string_view> Context::header(std::string_view name) const {
  return request_->headers.get(name);
}

std::optional<std::string> Context::cookie(std::string_view name) const {
  const auto raw = request_->headers.get("Cookie");
  if (!raw) return std::nullopt;
  return cookieValue(*raw, name);
}

Status Context::next() {
  return router_->runFrom(*this, next_);
}

// A handler that returns an error or throws counts as failed, and whatever body it had begun is
// dropped.
void Context::handleError(const Error& error) {
  bool handled = false;
  if (*errorHandler_) {
    try {
      handled = (*errorHandler_)(*this, error).ok();
    } catch (...) {
      handled = false;
    }
  }
  if (!handled) {
    response_->resetBody();
    // Must follow resetBody, which puts the status back to 200.
    response_->status = 500;
    response_->headers.remove("Content-Type");
  }
}

Status Context::checkResponseFields() {
  const auto unsafe = firstUnsafeField(response_->headers);
  if (!unsafe) return okStatus();
  // The name is a view into the header fields, so it is logged before they are cleared.
  log::error("response header refused: CR, LF or NUL in its value, or a bad name",
             {{"header", *unsafe}, {"method", request_->method}, {"path", request_->path}});
  response_->headers.clear();
  response_->resetBody();
  return Error::http(500, "Internal Server Error");
}

void Context::setHeader(std::string_view name, std::string_view value) {
  response_->headers.set(name, value);
}

void Context::send(int status, std::string_view contentType, std::string body) {
  response_->resetBody();
  response_->status = status;
  response_->headers.set("Content-Type", contentType);
  response_->body = std::move(body);
}

void Context::sendShared(int status, std::string_view contentType,
                         std::shared_ptr<const std::string> body) {
  send(status, contentType, std::string());
  // Set after send, whose reset would drop it.
  response_->sharedBody = std::move(body);
}

void Context::sendJson(int status, std::string json) {
  send(status, "application/json; charset=utf-8", std::move(json));
}

void Context::sendJson(int status, std::string head, std::shared_ptr<const std::string> shared,
                       std::string tail, int sharedFd) {
  send(status, "application/json; charset=utf-8", std::move(head));
  response_->sharedBody = std::move(shared);
  // Without a shared text the descriptor has nothing to stand for, so it becomes -1.
  response_->sharedBodyFd = response_->sharedBody ? sharedFd : -1;
  response_->bodyTail = std::move(tail);
}

void Context::stream(int status, std::string_view contentType, StreamProducer producer) {
  send(status, contentType, std::string());
  response_->stream = std::move(producer);
}

void Context::sendText(int status, std::string text) {
  send(status, "text/plain; charset=utf-8", std::move(text));
}

void Context::redirect(std::string_view location, int status) {
  response_->resetBody();
  response_->status = status;
  response_->headers.set("Location", location);
}

void Context::store(const void* key, std::any value) {
  for (auto& [k, v] : locals_) {
    if (k == key) {
      v = std::move(value);
      return;
    }
  }
  // Adding a key may move the stored values, so a pointer from an earlier get must not be used
  // afterwards.
  locals_.emplace_back(key, std::move(value));
}

const std::any* Context::find(const void* key) const {
  for (const auto& [k, v] : locals_) {
    if (k == key) return &v;
  }
  return nullptr;
}

}  // namespace platform::http
