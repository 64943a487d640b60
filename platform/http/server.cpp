// The network side of `App`: accepting, parsing and writing HTTP/1.1 with Beast. One io_context
// per I/O thread; every connection is a stackful coroutine pinned to one of them, so handler code
// runs synchronously and only `platform::async::runBlocking` suspends it.

#include <sched.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <array>
#include <atomic>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/context/protected_fixedsize_stack.hpp>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/async/blocking.hpp"
#include "platform/async/detail/coroutine.hpp"
#include "platform/http/app.hpp"
#include "platform/http/static_files.hpp"
#include "platform/http/wire.hpp"

namespace platform::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

/// Stack reserved for each connection coroutine; handlers do their heavy work on the blocking
/// pool, so this only needs to hold routing, JSON and formatting frames.
constexpr size_t kCoroutineStackSize = 256 * 1024;
/// After an error answer, unread request bytes are drained for at most this long before the
/// socket closes, so the client reads the answer instead of a reset.
constexpr std::chrono::seconds kLingerTime{2};
constexpr size_t kLingerBytes = 8 * 1024 * 1024;
/// Pause after a failed accept (descriptor limit reached) before trying again.
constexpr std::chrono::milliseconds kAcceptRetryDelay{50};
/// After the last connection ended, how long the I/O loops may take to wind down on their own.
constexpr std::chrono::seconds kDrainTime{2};

bool isDisconnect(const boost::system::error_code& ec) {
  return ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message ||
         ec == asio::error::eof || ec == asio::error::connection_reset ||
         ec == asio::error::operation_aborted || ec == asio::error::broken_pipe ||
         ec == asio::error::bad_descriptor || ec == asio::error::not_connected;
}

void splitTarget(Request& req) {
  std::string_view target = req.target;
  if (target.starts_with("http://") || target.starts_with("https://")) {
    const size_t scheme = target.find("//");
    const size_t slash = target.find('/', scheme + 2);
    target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
  }
  const size_t hash = target.find('#');
  if (hash != std::string_view::npos) target = target.substr(0, hash);
  const size_t q = target.find('?');
  req.path.assign(target.substr(0, q));
  if (q == std::string_view::npos) {
    req.query.clear();
  } else {
    req.query.assign(target.substr(q + 1));
  }
  if (req.path.empty()) req.path = "/";
}

template <class Body>
void copyHeaders(const Response& from, bhttp::response<Body>& to) {
  for (const auto& h : from.headers)
    to.insert(h.name, h.value);
  to.set(bhttp::field::date, formatHttpDate(std::time(nullptr)));
}

bool bodyless(int status) {
  return status == 304 || status == 204 || (status >= 100 && status < 200);
}

/// Parses a request straight into our Request: header fields and body are appended as the
/// parser meets them, with no intermediate header container.
class RequestParser final : public bhttp::basic_parser<true> {
 public:
  explicit RequestParser(Request& req) : req_(req) {}
  int version = 11;

 private:
  void on_request_impl(bhttp::verb /*method*/, beast::string_view method, beast::string_view target,
                       int v, boost::system::error_code& /*ec*/) override {
    req_.method.assign(method.data(), method.size());
    req_.target.assign(target.data(), target.size());
    version = v;
  }
  void on_response_impl(int /*code*/, beast::string_view /*reason*/, int /*version*/,
                        boost::system::error_code& /*ec*/) override {}
  void on_field_impl(bhttp::field /*name*/, beast::string_view name, beast::string_view value,
                     boost::system::error_code& /*ec*/) override {
    req_.headers.add(std::string_view(name.data(), name.size()),
                     std::string_view(value.data(), value.size()));
  }
  void on_header_impl(boost::system::error_code& /*ec*/) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>& length,
                         boost::system::error_code& /*ec*/) override {
    if (length)
      req_.body.reserve(static_cast<size_t>(std::min<std::uint64_t>(*length, kBodyLimit)));
  }
  std::size_t on_body_impl(beast::string_view body, boost::system::error_code& /*ec*/) override {
    req_.body.append(body.data(), body.size());
    return body.size();
  }
  void on_chunk_header_impl(std::uint64_t /*size*/, beast::string_view /*extensions*/,
                            boost::system::error_code& /*ec*/) override {}
  std::size_t on_chunk_body_impl(std::uint64_t /*remain*/, beast::string_view body,
                                 boost::system::error_code& /*ec*/) override {
    req_.body.append(body.data(), body.size());
    return body.size();
  }
  void on_finish_impl(boost::system::error_code& /*ec*/) override {}

  Request& req_;
};

}  // namespace

/// Serves connections for one `App::listen` call.
class Listener final {
 public:
  explicit Listener(const App& app) : app_(app) {}

  Status start(const std::string& address);
  void waitUntilStopping();
  Status stop(std::chrono::milliseconds deadline);

 private:
  struct Session {
    tcp::socket* socket = nullptr;
    bool idle = true;  // waiting for (more of) a request; only touched on its own I/O thread
  };

  void acceptLoop(asio::yield_context yield);
  void runSession(size_t ctxIndex, tcp::socket socket, asio::yield_context yield);
  bool sendWithFile(tcp::socket& socket, const std::string& wireHead, const Response& res,
                    asio::yield_context& yield);
  /// Sends `res`; `headBuffer` is the connection's scratch space for the status line and
  /// header block.
  bool writeResponse(tcp::socket& socket, Response& res, bool head, bool keepAlive, int version,
                     std::string& headBuffer, asio::yield_context& yield);
  void lingeringClose(tcp::socket& socket, asio::yield_context& yield);
  void sessionEnded();

  const App& app_;
  std::vector<std::unique_ptr<asio::io_context>> contexts_;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards_;
  std::vector<std::unordered_set<Session*>> sessions_;  // index = context; touched on its thread
  std::vector<std::thread> threads_;
  std::unique_ptr<tcp::acceptor> acceptor_;
  size_t nextContext_ = 0;  // only the accept coroutine touches it
  std::atomic<bool> stopping_{false};

  std::mutex lifecycleMu_;  // serialises start and stop, so a stop never races a half-done start
  std::mutex mu_;           // guards connections_, finishedThreads_ and stopRequested_
  std::condition_variable cv_;
  size_t connections_ = 0;
  size_t finishedThreads_ = 0;
  bool stopRequested_ = false;
};

Status Listener::start(const std::string& address) {
  std::lock_guard lifecycle(lifecycleMu_);
  if (stopping_.load()) return okStatus();
  const size_t colon = address.rfind(':');
  const std::string host = colon == std::string::npos ? address : address.substr(0, colon);
  const std::string port = colon == std::string::npos ? "" : address.substr(colon + 1);
  const auto fail = [&](const std::string& op, const boost::system::error_code& ec) {
    return Error::make("listen tcp4 " + address + ": " + op + ": " + ec.message());
  };

  const size_t n = async::usableCpus();
  for (size_t i = 0; i < n; ++i) {
    contexts_.push_back(std::make_unique<asio::io_context>(1));
    guards_.push_back(asio::make_work_guard(*contexts_.back()));
  }
  sessions_.resize(n);

  boost::system::error_code ec;
  tcp::endpoint endpoint;
  {
    tcp::resolver resolver(*contexts_[0]);
    auto results =
        resolver.resolve(tcp::v4(), host.empty() ? "0.0.0.0" : host, port.empty() ? "0" : port,
                         tcp::resolver::numeric_service | tcp::resolver::passive, ec);
    if (ec) return fail("lookup", ec);
    if (results.empty()) return fail("lookup", asio::error::host_not_found);
    endpoint = results.begin()->endpoint();
  }

  acceptor_ = std::make_unique<tcp::acceptor>(*contexts_[0]);
  if (acceptor_->open(tcp::v4(), ec); ec) return fail("socket", ec);
  if (acceptor_->set_option(asio::socket_base::reuse_address(true), ec); ec)
    return fail("setsockopt", ec);
  if (acceptor_->bind(endpoint, ec); ec) return fail("bind", ec);
  if (acceptor_->listen(asio::socket_base::max_listen_connections, ec); ec)
    return fail("listen", ec);

  asio::spawn(
      *contexts_[0], std::allocator_arg,
      boost::context::protected_fixedsize_stack(kCoroutineStackSize),
      [this](asio::yield_context yield) { acceptLoop(yield); }, asio::detached);
  for (auto& ctx : contexts_) {
    threads_.emplace_back([this, c = ctx.get()] {
      c->run();
      std::lock_guard lock(mu_);
      ++finishedThreads_;
      cv_.notify_all();
    });
  }

  return okStatus();
}

void Listener::acceptLoop(asio::yield_context yield) {
  // Made once, before any accept can fail: when accepting fails because the process has no
  // descriptor left, nothing on the retry path needs a new resource.
  asio::steady_timer pause(*contexts_[0]);
  for (;;) {
    const size_t index = nextContext_;
    nextContext_ = (nextContext_ + 1) % contexts_.size();
    tcp::socket socket(*contexts_[index]);
    boost::system::error_code ec;
    acceptor_->async_accept(socket, yield[ec]);
    if (stopping_.load()) return;
    if (ec) {
      if (ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor) return;
      pause.expires_after(kAcceptRetryDelay);
      pause.async_wait(yield[ec]);
      continue;
    }
    socket.set_option(tcp::no_delay(true), ec);
    {
      std::lock_guard lock(mu_);
      ++connections_;
    }
    asio::spawn(
        *contexts_[index], std::allocator_arg,
        boost::context::protected_fixedsize_stack(kCoroutineStackSize),
        [this, index, s = std::move(socket)](asio::yield_context y) mutable {
          runSession(index, std::move(s), y);
        },
        asio::detached);
  }
}

void Listener::runSession(size_t ctxIndex, tcp::socket socket, asio::yield_context yield) {
  Session session{&socket, true};
  sessions_[ctxIndex].insert(&session);
  boost::system::error_code ec;
  const auto peer = socket.remote_endpoint(ec);
  const std::string remoteAddr = ec ? std::string() : peer.address().to_string();
  beast::flat_buffer buffer;
  // One request, response and head buffer per connection, emptied for each request: after the
  // first, a request like the ones before it needs no allocation for them.
  Request req;
  Response res;
  std::string headBuffer;

  for (;;) {
    if (stopping_.load()) break;
    req.reset();
    res.reset();
    RequestParser parser(req);
    parser.header_limit(static_cast<std::uint32_t>(kHeaderLimit));
    parser.body_limit(static_cast<std::uint64_t>(kBodyLimit));
    session.idle = true;
    bhttp::async_read(socket, buffer, parser, yield[ec]);
    session.idle = false;
    if (ec) {
      if (isDisconnect(ec)) break;
      if (ec == bhttp::error::body_limit) {
        app_.answerError(Error::http(413, "Request Entity Too Large"), res);
      } else if (ec == bhttp::error::header_limit) {
        app_.answerError(Error::http(431, "Request Header Fields Too Large"), res);
      } else {
        app_.answerError(Error::http(400, ec.message()), res);
      }
      if (writeResponse(socket, res, false, false, 11, headBuffer, yield))
        lingeringClose(socket, yield);
      break;
    }

    splitTarget(req);
    req.remoteAddr = remoteAddr;
    req.connectionFd = socket.native_handle();

    async::detail::setCurrentYield(&yield);
    app_.serve(req, res);
    async::detail::setCurrentYield(nullptr);

    const bool keepAlive = parser.keep_alive() && !stopping_.load();
    if (!writeResponse(socket, res, req.method == "HEAD", keepAlive, parser.version, headBuffer,
                       yield))
      break;
    if (!keepAlive) break;
  }

  socket.shutdown(tcp::socket::shutdown_send, ec);
  socket.close(ec);
  sessions_[ctxIndex].erase(&session);
  sessionEnded();
}

namespace {

/// Waits until `socket` can take more bytes; false when the wait failed (closed, cancelled).
bool waitWritable(tcp::socket& socket, asio::yield_context& yield) {
  boost::system::error_code ec;
  socket.async_wait(tcp::socket::wait_write, yield[ec]);
  return !ec;
}

/// Writes `parts` whole with `flags` (MSG_MORE: more follows, so the kernel may hold a partial
/// segment), suspending the coroutine whenever the socket is full.
bool sendAll(tcp::socket& socket, std::array<iovec, 2> parts, int flags,
             asio::yield_context& yield) {
  size_t first = 0;
  while (first < parts.size()) {
    if (parts[first].iov_len == 0) {
      ++first;
      continue;
    }
    msghdr msg{};
    msg.msg_iov = &parts[first];
    msg.msg_iovlen = parts.size() - first;
    const ssize_t n = ::sendmsg(socket.native_handle(), &msg, flags | MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitWritable(socket, yield)) continue;
      return false;
    }
    auto left = static_cast<size_t>(n);
    for (; first < parts.size() && left >= parts[first].iov_len; ++first)
      left -= parts[first].iov_len;
    if (first < parts.size()) {
      parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + left;
      parts[first].iov_len -= left;
    }
  }
  return true;
}

}  // namespace

/// The header and the owned head of the body, then the shared part straight from its file with
/// sendfile(2), then the tail.
bool Listener::sendWithFile(tcp::socket& socket, const std::string& wireHead, const Response& res,
                            asio::yield_context& yield) {
  boost::system::error_code ec;
  socket.native_non_blocking(true, ec);
  if (ec) return false;
  const auto iov = [](std::string_view s) { return iovec{const_cast<char*>(s.data()), s.size()}; };
  if (!sendAll(socket, {iov(wireHead), iov(res.body)}, MSG_MORE, yield)) return false;
  off_t offset = 0;
  const auto size = static_cast<off_t>(res.sharedBody->size());
  while (offset < size) {
    const ssize_t n = ::sendfile(socket.native_handle(), res.sharedBodyFd, &offset,
                                 static_cast<size_t>(size - offset));
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitWritable(socket, yield)) continue;
    return false;  // the file ended early or the peer went away
  }
  return sendAll(socket, {iov(res.bodyTail), iovec{nullptr, 0}}, 0, yield);
}

bool Listener::writeResponse(tcp::socket& socket, Response& res, bool head, bool keepAlive,
                             int version, std::string& headBuffer, asio::yield_context& yield) {
  boost::system::error_code ec;
  const auto status = static_cast<bhttp::status>(res.status);
  const bool noBody = head || bodyless(res.status);

  if (!res.filePath.empty() && !res.sharedBody) {
    bhttp::file_body::value_type file;
    file.open(res.filePath.c_str(), beast::file_mode::scan, ec);
    if (ec) {
      res.filePath.clear();
      res.resetBody();
      res.status = 500;
    } else {
      if (noBody) {
        bhttp::response<bhttp::empty_body> msg{status, static_cast<unsigned>(version)};
        copyHeaders(res, msg);
        msg.content_length(file.size());
        msg.keep_alive(keepAlive);
        bhttp::async_write(socket, msg, yield[ec]);
        return !ec;
      }
      bhttp::response<bhttp::file_body> msg{status, static_cast<unsigned>(version)};
      copyHeaders(res, msg);
      msg.body() = std::move(file);
      msg.prepare_payload();
      msg.keep_alive(keepAlive);
      bhttp::async_write(socket, msg, yield[ec]);
      return !ec;
    }
  }

  // Header, then the body's parts as they are held: one gathered write, no copy of a shared
  // text.
  const std::string_view shared = res.sharedBody ? std::string_view(*res.sharedBody) : "";
  const std::string_view tail = res.sharedBody ? std::string_view(res.bodyTail) : "";
  const size_t length = res.body.size() + shared.size() + tail.size();
  headBuffer.clear();
  appendHead(headBuffer, res, length, !bodyless(res.status), keepAlive, version);
  const std::string& wireHead = headBuffer;
  if (noBody) {
    asio::async_write(socket, asio::buffer(wireHead), yield[ec]);
  } else if (res.sharedBodyFd >= 0) {
    return sendWithFile(socket, wireHead, res, yield);
  } else {
    const std::array<asio::const_buffer, 4> parts{
        asio::buffer(wireHead), asio::buffer(res.body.data(), res.body.size()),
        asio::buffer(shared.data(), shared.size()), asio::buffer(tail.data(), tail.size())};
    asio::async_write(socket, parts, yield[ec]);
  }
  return !ec;
}

void Listener::lingeringClose(tcp::socket& socket, asio::yield_context& yield) {
  boost::system::error_code ec;
  socket.shutdown(tcp::socket::shutdown_send, ec);
  asio::steady_timer timer(socket.get_executor(), kLingerTime);
  timer.async_wait([&socket](const boost::system::error_code& e) {
    if (!e) {
      boost::system::error_code ignored;
      socket.cancel(ignored);
    }
  });
  std::array<char, 16384> scratch{};
  size_t drained = 0;
  while (drained < kLingerBytes) {
    const size_t n = socket.async_read_some(asio::buffer(scratch), yield[ec]);
    if (ec) break;
    drained += n;
  }
  timer.cancel();
}

void Listener::sessionEnded() {
  std::lock_guard lock(mu_);
  --connections_;
  cv_.notify_all();
}

void Listener::waitUntilStopping() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return stopRequested_; });
}

Status Listener::stop(std::chrono::milliseconds deadline) {
  std::lock_guard lifecycle(lifecycleMu_);
  {
    std::lock_guard lock(mu_);
    stopRequested_ = true;
    cv_.notify_all();
  }
  stopping_.store(true);
  if (contexts_.empty()) return okStatus();
  asio::post(*contexts_[0], [this] {
    boost::system::error_code ec;
    if (acceptor_) acceptor_->close(ec);
  });
  for (size_t i = 0; i < contexts_.size(); ++i) {
    asio::post(*contexts_[i], [this, i] {
      for (Session* s : sessions_[i]) {
        if (!s->idle) continue;
        boost::system::error_code ec;
        s->socket->shutdown(tcp::socket::shutdown_both, ec);
        s->socket->cancel(ec);
      }
    });
  }
  std::unique_lock lock(mu_);
  if (!cv_.wait_for(lock, deadline, [this] { return connections_ == 0; })) {
    return Error::make("context deadline exceeded");
  }
  // Let every coroutine run to its end (the acceptor is closed, idle sessions are cancelled),
  // so none is destroyed while suspended; force the loops to stop only if that stalls.
  for (auto& g : guards_) {
    g.reset();
  }
  if (!cv_.wait_for(lock, kDrainTime, [this] { return finishedThreads_ == threads_.size(); })) {
    for (auto& ctx : contexts_) {
      ctx->stop();
    }
  }
  lock.unlock();
  for (auto& t : threads_) {
    t.join();
  }
  threads_.clear();
  return okStatus();
}

App::App(ErrorHandler errorHandler)
    : errorHandler_(std::move(errorHandler)), listener_(std::make_unique<Listener>(*this)) {}

App::~App() = default;

Status App::listen(const std::string& address) {
  if (Status st = listener_->start(address); !st) return st;
  listener_->waitUntilStopping();
  return okStatus();
}

Status App::shutdown(std::chrono::milliseconds deadline) {
  return listener_->stop(deadline);
}

}  // namespace platform::http
