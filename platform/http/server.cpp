// The network side of `App`: accepting, parsing and writing HTTP/1.1 with Beast. One io_context
// per I/O thread; every connection is a stackful coroutine pinned to one of them, so handler code
// runs synchronously and is suspended only where it waits: for a socket (`async::waitFd`, which
// the statements use), on a `Wakeup` (a free database connection, room for a body, a shared run)
// or for a task on a blocking pool (`BlockingPool::run`, `runBlocking`, `runCpuBound`).

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/context/protected_fixedsize_stack.hpp>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/async/blocking.hpp"
#include "platform/async/detail/coroutine.hpp"
#include "platform/http/app.hpp"
#include "platform/http/byte_budget.hpp"
#include "platform/http/deadline.hpp"
#include "platform/http/request_parser.hpp"
#include "platform/http/response_writer.hpp"
#include "platform/http/stream.hpp"
#include "platform/http/wire.hpp"
#include "platform/log/log.hpp"

namespace platform::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

/// Stack reserved for each connection coroutine. It holds the handler's frames: routing, JSON,
/// formatting and the pool's statement code (Connector/C runs its non-blocking calls on a stack
/// of its own); bcrypt, outbound transfers and file reads run on pool threads with theirs.
constexpr size_t kCoroutineStackSize = size_t{256} * 1024;
/// After an error answer, unread request bytes are drained for at most this long before the
/// socket closes, so the client reads the answer instead of a reset.
constexpr std::chrono::seconds kLingerTime{2};
constexpr size_t kLingerBytes = size_t{8} * 1024 * 1024;
/// Pause after a failed accept that refused no connection, before trying again.
constexpr std::chrono::milliseconds kAcceptRetryDelay{50};
/// After the last connection ended, how long the I/O loops may take to wind down on their own.
constexpr std::chrono::seconds kDrainTime{2};
/// How long a complete body held in a temporary file may wait for room in memory (503 after).
constexpr std::chrono::seconds kBodyMemoryWait{10};
/// Allocations from this size on get memory of their own (see Listener::start).
constexpr size_t kMappedBlock = size_t{256} * 1024;
/// Refused connections are logged as a count, at most this often.
constexpr std::chrono::seconds kRefusalLogInterval{10};
/// Send buffer asked for a streamed response (the kernel doubles it). A stream's parts are
/// small; a modest buffer bounds what a client that stopped reading leaves queued in the kernel,
/// and lets such a client meet the send time limit after a few parts rather than megabytes.
constexpr int kStreamSendBuffer = 8 * 1024;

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

/// The soft descriptor limit raised to the hard one, so that the connection cap is not set by
/// a shell's habitual 1024; returns the limit in force.
size_t raiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? rlim_t{1} << 20 : limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY ? size_t{1} << 20 : static_cast<size_t>(limit.rlim_cur);
}

/// Reads and drops what a client sent on `fd` without waiting. False when the client closed its
/// side (or the connection failed); true when nothing more is there for now.
bool dropInput(int fd) {
  std::array<char, 4096> scratch{};
  for (int i = 0; i < 16; ++i) {
    const ssize_t n = ::recv(fd, scratch.data(), scratch.size(), MSG_DONTWAIT);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  return true;
}

/// The writer of one streamed response, on its connection's coroutine. HTTP/1.1 parts go out as
/// chunks; HTTP/1.0 ones as they are, the close ending the body.
class SocketStreamWriter final : public StreamWriter {
 public:
  SocketStreamWriter(tcp::socket& socket, Deadline& deadline, const WriteOptions& options,
                     bool chunked, asio::yield_context& yield, const std::atomic<bool>& stopping)
      : socket_(socket),
        deadline_(deadline),
        options_(options),
        chunked_(chunked),
        yield_(yield),
        stopping_(stopping),
        timer_(socket.get_executor()) {}

  /// Sends `bytes` as they are (the head, the last chunk).
  bool writeRaw(std::string_view bytes) {
    std::array<iovec, 1> parts{iovec{const_cast<char*>(bytes.data()), bytes.size()}};
    return send(parts);
  }

  bool write(std::string_view chunk) override {
    if (gone_) return false;
    if (chunk.empty()) return true;
    if (!chunked_) return writeRaw(chunk);
    std::array<char, 20> size{};
    int n = std::snprintf(size.data(), size.size(), "%zx\r\n", chunk.size());
    if (n < 0) n = 0;
    static constexpr std::string_view kEnd = "\r\n";
    std::array<iovec, 3> parts{iovec{size.data(), static_cast<size_t>(n)},
                               iovec{const_cast<char*>(chunk.data()), chunk.size()},
                               iovec{const_cast<char*>(kEnd.data()), kEnd.size()}};
    return send(parts);
  }

  bool sleep(std::chrono::milliseconds duration) override {
    if (gone_ || stopping_.load()) return false;
    // The timer cancels the wait for input; its handler may run after this call returned (its
    // completion already queued), so it reaches the call's state through a shared record and
    // touches the socket only while that call is still waiting.
    struct Wait {
      bool active = true;
      bool fired = false;
    };
    const auto wait = std::make_shared<Wait>();
    timer_.expires_after(duration);
    timer_.async_wait([wait, socket = &socket_](const boost::system::error_code& ec) {
      if (ec || !wait->active) return;
      wait->fired = true;
      boost::system::error_code ignored;
      socket->cancel(ignored);
    });
    for (;;) {
      boost::system::error_code ec;
      socket_.async_wait(tcp::socket::wait_read, yield_[ec]);
      if (ec) {
        if (ec != asio::error::operation_aborted) gone_ = true;
        break;
      }
      if (!dropInput(socket_.native_handle())) {
        gone_ = true;
        break;
      }
    }
    wait->active = false;
    timer_.cancel();
    resumed();
    return !gone_ && wait->fired && !stopping_.load();
  }

  bool clientGone() override {
    if (gone_) return true;
    pollfd p{socket_.native_handle(), POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    if ((p.revents & (POLLHUP | POLLERR | POLLRDHUP)) != 0 || !dropInput(p.fd)) gone_ = true;
    return gone_;
  }

  /// Ends the body: the last chunk, unless the client is gone.
  void finish() {
    if (chunked_ && !gone_) writeRaw("0\r\n\r\n");
  }
  /// The body is cut short: nothing more goes out, so the client sees no last chunk.
  void abandon() { gone_ = true; }

 private:
  template <size_t N>
  bool send(std::array<iovec, N>& parts) {
    if (gone_) return false;
    const bool sent = writeParts(socket_, parts, options_, deadline_, yield_);
    resumed();
    // No limit while the producer works or sleeps: the next write sets its own.
    const bool late = deadline_.expired;
    deadline_.clear();
    if (!sent || late) gone_ = true;
    return !gone_;
  }

  /// After a wait the coroutine is this connection's again: other coroutines of the thread set
  /// their own yield meanwhile, and the producer's statements suspend through it.
  void resumed() { async::detail::setCurrentYield(&yield_); }

  tcp::socket& socket_;
  Deadline& deadline_;
  const WriteOptions& options_;
  bool chunked_;
  asio::yield_context& yield_;
  const std::atomic<bool>& stopping_;
  asio::steady_timer timer_;
  bool gone_ = false;
};

/// Room in the body memory budget held for one body read back from its temporary file. Ending
/// it frees the body and, once no such body is in memory any more, hands freed heap memory
/// back to the system (large bodies and what was parsed from them leave free pages behind that
/// the allocator would otherwise keep).
class BodyRoom final {
 public:
  BodyRoom() = default;
  BodyRoom(const BodyRoom&) = delete;
  BodyRoom& operator=(const BodyRoom&) = delete;
  ~BodyRoom() { release(); }

  void hold(ByteBudget& budget, std::string& body, size_t bytes) {
    budget_ = &budget;
    body_ = &body;
    bytes_ = bytes;
  }
  void release() {
    if (bytes_ == 0) return;
    std::string().swap(*body_);
    if (budget_->give(bytes_)) ::malloc_trim(0);
    bytes_ = 0;
  }

 private:
  ByteBudget* budget_ = nullptr;
  std::string* body_ = nullptr;
  size_t bytes_ = 0;
};

}  // namespace

/// Serves connections for one `App::listen` call.
class Listener final {
 public:
  explicit Listener(const App& app) : app_(app) {}
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  Status start(const std::string& address, const Limits& limits);
  void waitUntilStopping();
  Status stop(std::chrono::milliseconds deadline);

 private:
  struct Session {
    tcp::socket* socket = nullptr;
    bool idle = true;  // waiting for (more of) a request; only touched on its own I/O thread
    Deadline deadline;
    bool streaming = false;  // writing a streamed response; likewise
  };
  /// How reading a request ended.
  enum class ReadEnd {
    Complete,  // a whole request is parsed
    Closed,    // the client left, or stayed silent past the limit: close without an answer
    TimedOut,  // part of a request came, then nothing within the limit: 408
    Failed,    // the request is refused (see the error code and the parser's fault)
  };

  void acceptLoop(asio::yield_context yield);
  /// Counts a new connection from `client` in, unless a cap is reached.
  bool admit(std::uint32_t client);
  /// Answers a connection that is not admitted with the prepared 503, without waiting.
  void refuse(int fd);
  /// With no descriptor left: frees the spare one, accepts one waiting connection with it and
  /// refuses it. False when nothing was accepted.
  bool refuseWithSpare();
  void logRefusals();
  void sweepLater(size_t ctxIndex);
  void sweep(size_t ctxIndex);
  void runSession(size_t ctxIndex, tcp::socket socket, std::uint32_t client,
                  asio::yield_context yield);
  ReadEnd readRequest(Session& session, beast::flat_buffer& buffer, RequestParser& parser,
                      bool fresh, boost::system::error_code& ec, asio::yield_context& yield);
  /// The answer to a request that could not be read.
  void answerUnreadable(const RequestParser& parser, const boost::system::error_code& ec,
                        Response& res) const;
  /// Sends the head of a streamed response, runs its producer and ends the body.
  void streamResponse(Session& session, Response& res, int version, bool head,
                      std::string& headBuffer, asio::yield_context& yield);
  void lingeringClose(tcp::socket& socket, asio::yield_context& yield);
  void sessionEnded(std::uint32_t client);

  const App& app_;
  Limits limits_;
  size_t connectionCap_ = 0;
  std::unique_ptr<ByteBudget> bodyMemory_;
  std::unique_ptr<ByteBudget> bodySpool_;
  Response refusedAnswer_;  // the 503 answer to connections over a cap
  std::string refusal_;     // the same on the wire; only the accept coroutine touches these
  int spareFd_ = -1;        // kept open to be given up for refusing when no descriptor is left
  std::vector<std::unique_ptr<asio::io_context>> contexts_;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards_;
  std::vector<std::unordered_set<Session*>> sessions_;  // index = context; touched on its thread
  std::vector<std::unique_ptr<asio::steady_timer>> sweepers_;  // index = context, likewise
  std::vector<std::thread> threads_;
  std::unique_ptr<tcp::acceptor> acceptor_;
  size_t nextContext_ = 0;  // only the accept coroutine touches these three
  size_t refusedSinceLog_ = 0;
  Clock::time_point lastRefusalLog_{};
  std::atomic<bool> stopping_{false};

  std::mutex lifecycleMu_;  // serialises start and stop, so a stop never races a half-done start
  std::mutex mu_;           // guards connections_, perClient_, finishedThreads_ and stopRequested_
  std::condition_variable cv_;
  size_t connections_ = 0;
  std::unordered_map<std::uint32_t, size_t> perClient_;  // open connections by client address
  size_t finishedThreads_ = 0;
  bool stopRequested_ = false;
};

Listener::~Listener() {
  if (spareFd_ >= 0) ::close(spareFd_);
}

Status Listener::start(const std::string& address, const Limits& limits) {
  std::lock_guard lifecycle(lifecycleMu_);
  if (stopping_.load()) return okStatus();
  const size_t colon = address.rfind(':');
  const std::string host = colon == std::string::npos ? address : address.substr(0, colon);
  const std::string port = colon == std::string::npos ? "" : address.substr(colon + 1);
  const auto fail = [&](const std::string& op, const boost::system::error_code& ec) {
    return Error::make("listen tcp4 " + address + ": " + op + ": " + ec.message());
  };

  limits_ = limits;
  // Blocks from this size on are mapped for themselves and unmapped when freed, whichever
  // thread frees them: the allocator's default raises this threshold after the first large
  // block is freed, and then keeps large bodies and their copies in its arenas.
  ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMappedBlock));
  const size_t descriptors = raiseDescriptorLimit();
  connectionCap_ = effectiveConnectionCap(limits_.maxConnections, descriptors);
  if (connectionCap_ < limits_.maxConnections) {
    log::print("At most " + std::to_string(connectionCap_) + " open connections: the process " +
               "may open " + std::to_string(descriptors) + " descriptors");
  }
  bodyMemory_ = std::make_unique<ByteBudget>(limits_.bodyMemory);
  bodySpool_ = std::make_unique<ByteBudget>(limits_.bodySpool);
  app_.answerError(Error::http(503, "Service Unavailable"), refusedAnswer_);
  spareFd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);

  const size_t n = async::usableCpus();
  for (size_t i = 0; i < n; ++i) {
    contexts_.push_back(std::make_unique<asio::io_context>(1));
    guards_.push_back(asio::make_work_guard(*contexts_.back()));
    sweepers_.push_back(std::make_unique<asio::steady_timer>(*contexts_.back()));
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
  // refuseWithSpare accepts by itself and must never block.
  if (acceptor_->native_non_blocking(true, ec); ec) return fail("fcntl", ec);

  asio::spawn(
      *contexts_[0], std::allocator_arg,
      boost::context::protected_fixedsize_stack(kCoroutineStackSize),
      [this](asio::yield_context yield) { acceptLoop(yield); }, asio::detached);
  for (size_t i = 0; i < n; ++i) {
    sweepLater(i);
  }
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
    tcp::socket socket(*contexts_[index]);
    tcp::endpoint peer;
    boost::system::error_code ec;
    acceptor_->async_accept(socket, peer, yield[ec]);
    if (stopping_.load()) return;
    if (ec) {
      // Compared by number first: with no descriptor left, the sanitizers' first check of an
      // error category's type could not run.
      const bool noDescriptor = ec.value() == EMFILE || ec.value() == ENFILE;
      if (noDescriptor && refuseWithSpare()) continue;
      if (!noDescriptor &&
          (ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor))
        return;
      pause.expires_after(kAcceptRetryDelay);
      pause.async_wait(yield[ec]);
      continue;
    }
    const std::uint32_t client = peer.address().is_v4() ? peer.address().to_v4().to_uint() : 0;
    if (!admit(client)) {
      refuse(socket.native_handle());
      socket.close(ec);
      logRefusals();
      continue;
    }
    nextContext_ = (nextContext_ + 1) % contexts_.size();
    socket.set_option(tcp::no_delay(true), ec);
    asio::spawn(
        *contexts_[index], std::allocator_arg,
        boost::context::protected_fixedsize_stack(kCoroutineStackSize),
        [this, index, client, s = std::move(socket)](asio::yield_context y) mutable {
          runSession(index, std::move(s), client, y);
        },
        asio::detached);
  }
}

bool Listener::admit(std::uint32_t client) {
  std::lock_guard lock(mu_);
  if (connections_ >= connectionCap_) return false;
  size_t& fromClient = perClient_[client];
  if (fromClient >= limits_.maxConnectionsPerClient) return false;
  ++fromClient;
  ++connections_;
  return true;
}

void Listener::refuse(int fd) {
  // Made again each time for its Date, into the same buffer: nothing here opens a descriptor.
  refusal_.clear();
  appendHead(refusal_, refusedAnswer_, refusedAnswer_.body.size(), true, false, 11);
  refusal_.append(refusedAnswer_.body);
  (void)::send(fd, refusal_.data(), refusal_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  ::shutdown(fd, SHUT_WR);
  // What the client sent already is read, so that closing does not reset the connection before
  // the client has read the answer.
  std::array<char, 4096> scratch{};
  for (int i = 0; i < 16; ++i) {
    if (::recv(fd, scratch.data(), scratch.size(), MSG_DONTWAIT) <= 0) break;
  }
  ++refusedSinceLog_;
}

bool Listener::refuseWithSpare() {
  if (spareFd_ >= 0) ::close(spareFd_);
  const int fd = ::accept4(acceptor_->native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd >= 0) {
    refuse(fd);
    ::close(fd);
  }
  spareFd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) logRefusals();
  return fd >= 0 && spareFd_ >= 0;
}

void Listener::logRefusals() {
  const auto now = Clock::now();
  if (now - lastRefusalLog_ < kRefusalLogInterval) return;
  log::print("Refused " + std::to_string(refusedSinceLog_) +
             " connection(s) with 503 (limits: " + std::to_string(connectionCap_) +
             " open connections, " + std::to_string(limits_.maxConnectionsPerClient) +
             " per client address; or no descriptor free)");
  refusedSinceLog_ = 0;
  lastRefusalLog_ = now;
}

void Listener::sweepLater(size_t ctxIndex) {
  asio::steady_timer& timer = *sweepers_[ctxIndex];
  timer.expires_after(sweepPeriod(limits_));
  timer.async_wait([this, ctxIndex](const boost::system::error_code& ec) {
    if (ec || stopping_.load()) return;
    sweep(ctxIndex);
    sweepLater(ctxIndex);
  });
}

void Listener::sweep(size_t ctxIndex) {
  const auto now = Clock::now();
  for (Session* s : sessions_[ctxIndex]) {
    if (s->deadline.expired || now < s->deadline.at) continue;
    s->deadline.expired = true;
    boost::system::error_code ec;
    s->socket->cancel(ec);
  }
}

Listener::ReadEnd Listener::readRequest(Session& session, beast::flat_buffer& buffer,
                                        RequestParser& parser, bool fresh,
                                        boost::system::error_code& ec, asio::yield_context& yield) {
  enum class Phase { Idle, Head, Body };
  Deadline& deadline = session.deadline;
  Phase phase = Phase::Head;
  if (fresh || buffer.size() > 0) {
    if (!fresh) deadline.startWait(limits_.headerTimeout);
  } else {
    phase = Phase::Idle;
    deadline.startWait(limits_.idleTimeout);
  }
  ec = {};
  for (;;) {
    while (buffer.size() > 0) {
      const size_t used = parser.put(buffer.data(), ec);
      buffer.consume(used);
      if (ec == bhttp::error::need_more) {
        ec = {};
        break;
      }
      if (ec) return ReadEnd::Failed;
      if (parser.is_done()) return ReadEnd::Complete;
      if (phase != Phase::Body && parser.is_header_done()) {
        phase = Phase::Body;
        deadline.startWait(limits_.bodyTimeout);
      }
      if (used == 0) break;
    }
    if (deadline.expired) break;
    const size_t room = beast::read_size(buffer, 65536);
    if (room == 0) {
      ec = bhttp::error::buffer_overflow;
      return ReadEnd::Failed;
    }
    const size_t n = session.socket->async_read_some(buffer.prepare(room), yield[ec]);
    buffer.commit(n);
    if (deadline.expired) break;
    if (ec == asio::error::eof) {
      if (!parser.got_some()) return ReadEnd::Closed;
      ec = {};
      parser.put_eof(ec);
      return ec ? ReadEnd::Failed : ReadEnd::Complete;
    }
    if (ec) return isDisconnect(ec) ? ReadEnd::Closed : ReadEnd::Failed;
    if (phase == Phase::Idle) {
      phase = Phase::Head;
      deadline.startWait(limits_.headerTimeout);
    } else if (phase == Phase::Body) {
      deadline.startWait(limits_.bodyTimeout);
    }
  }
  // The limit passed: a connection that sent nothing of this request is simply closed.
  return parser.got_some() || buffer.size() > 0 ? ReadEnd::TimedOut : ReadEnd::Closed;
}

void Listener::answerUnreadable(const RequestParser& parser, const boost::system::error_code& ec,
                                Response& res) const {
  if (parser.fault()) {
    app_.answerError(Error::http(parser.fault()->status, std::string(parser.fault()->reason)), res);
  } else if (ec == bhttp::error::body_limit) {
    app_.answerError(Error::http(413, "Request Entity Too Large"), res);
  } else if (ec == bhttp::error::header_limit) {
    app_.answerError(Error::http(431, "Request Header Fields Too Large"), res);
  } else {
    app_.answerError(Error::http(400, ec.message()), res);
  }
}

void Listener::runSession(size_t ctxIndex, tcp::socket socket, std::uint32_t client,
                          asio::yield_context yield) {
  Session session{&socket, true, {}};
  sessions_[ctxIndex].insert(&session);
  session.deadline.startWait(limits_.headerTimeout);
  boost::system::error_code ec;
  socket.native_non_blocking(true, ec);
  const std::string remoteAddr = asio::ip::address_v4(client).to_string();
  beast::flat_buffer buffer(kReadBufferLimit);
  // One request, response and head buffer per connection, emptied for each request: after the
  // first, a request like the ones before it needs no allocation for them.
  Request req;
  Response res;
  std::string headBuffer;
  WriteOptions write;
  write.sendTimeout = limits_.sendTimeout;

  for (bool fresh = true;; fresh = false) {
    if (stopping_.load()) break;
    req.reset();
    res.reset();
    RequestParser parser(req, *bodySpool_);
    parser.header_limit(static_cast<std::uint32_t>(kHeaderLimit));
    parser.body_limit(static_cast<std::uint64_t>(kBodyLimit));
    session.idle = true;
    const ReadEnd end = readRequest(session, buffer, parser, fresh, ec, yield);
    session.idle = false;
    session.deadline.clear();
    if (end == ReadEnd::Closed) break;
    if (end == ReadEnd::TimedOut) {
      // Part of a request, then silence: the client learns why the connection ends.
      session.deadline.expired = false;
      app_.answerError(Error::http(408, "Request Timeout"), res);
      write = {false, false, 11, limits_.sendTimeout};
      writeResponse(socket, res, write, headBuffer, session.deadline, yield);
      break;
    }
    if (end == ReadEnd::Failed) {
      answerUnreadable(parser, ec, res);
      write = {false, false, 11, limits_.sendTimeout};
      if (writeResponse(socket, res, write, headBuffer, session.deadline, yield)) {
        session.deadline.clear();
        lingeringClose(socket, yield);
      }
      break;
    }

    // A body that arrived into a temporary file is read into memory once there is room.
    BodyRoom room;
    if (const size_t spooled = parser.spooledSize(); spooled > 0) {
      async::detail::setCurrentYield(&yield);
      const bool roomy = bodyMemory_->take(spooled, Clock::now() + kBodyMemoryWait);
      async::detail::setCurrentYield(nullptr);
      if (roomy) room.hold(*bodyMemory_, req.body, spooled);
      if (!roomy || !parser.loadSpooledBody()) {
        app_.answerError(Error::http(503, "Service Unavailable"), res);
        write = {false, false, parser.version(), limits_.sendTimeout};
        writeResponse(socket, res, write, headBuffer, session.deadline, yield);
        break;
      }
    }

    splitTarget(req);
    req.remoteAddr = remoteAddr;
    req.connectionFd = socket.native_handle();

    async::detail::setCurrentYield(&yield);
    app_.serve(req, res);
    async::detail::setCurrentYield(nullptr);
    if (res.stream) {
      // A stream is the connection's last response; what the client sent after the request is
      // dropped with it.
      room.release();
      streamResponse(session, res, parser.version(), req.method == "HEAD", headBuffer, yield);
      break;
    }

    write.head = req.method == "HEAD";
    write.keepAlive = parser.keep_alive() && !stopping_.load();
    write.version = parser.version();
    const bool sent = writeResponse(socket, res, write, headBuffer, session.deadline, yield);
    session.deadline.clear();
    room.release();
    if (!sent || !write.keepAlive || session.deadline.expired) break;
    // The other connections of this thread run first: by then a client that sends its next
    // request at once has sent it, and the read finds it without a wait in epoll (one receive
    // call instead of one that finds nothing and a second one).
    asio::post(yield);
  }

  socket.shutdown(tcp::socket::shutdown_send, ec);
  socket.close(ec);
  sessions_[ctxIndex].erase(&session);
  sessionEnded(client);
}

void Listener::streamResponse(Session& session, Response& res, int version, bool head,
                              std::string& headBuffer, asio::yield_context& yield) {
  const bool chunked = version != 10;
  if (chunked) res.headers.set("Transfer-Encoding", "chunked");
  headBuffer.clear();
  appendHead(headBuffer, res, 0, false, false, version);
  WriteOptions options;
  options.version = version;
  options.sendTimeout = limits_.sendTimeout;
  options.stopping = &stopping_;
  const int sendBuffer = kStreamSendBuffer;
  (void)::setsockopt(session.socket->native_handle(), SOL_SOCKET, SO_SNDBUF, &sendBuffer,
                     sizeof(sendBuffer));
  session.streaming = true;
  {
    SocketStreamWriter writer(*session.socket, session.deadline, options, chunked, yield,
                              stopping_);
    if (writer.writeRaw(headBuffer) && !head) {
      async::detail::setCurrentYield(&yield);
      try {
        res.stream(writer);
      } catch (const std::exception& e) {
        log::error("streamed response cut short", {{"error", e.what()}});
        writer.abandon();
      } catch (...) {
        log::error("streamed response cut short", {{"error", "unknown exception"}});
        writer.abandon();
      }
      async::detail::setCurrentYield(nullptr);
      writer.finish();
    }
  }
  session.streaming = false;
  session.deadline.clear();
  res.stream = nullptr;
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

void Listener::sessionEnded(std::uint32_t client) {
  std::lock_guard lock(mu_);
  --connections_;
  const auto it = perClient_.find(client);
  if (it != perClient_.end() && --it->second == 0) perClient_.erase(it);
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
      sweepers_[i]->cancel();
      for (Session* s : sessions_[i]) {
        boost::system::error_code ec;
        // A stream's wait (for its next part, or for room to write) ends now; the stream then
        // ends at once instead of holding the drain.
        if (s->streaming) s->socket->cancel(ec);
        if (!s->idle) continue;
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
  if (Status st = listener_->start(address, limits_); !st) return st;
  listener_->waitUntilStopping();
  return okStatus();
}

Status App::shutdown(std::chrono::milliseconds deadline) {
  return listener_->stop(deadline);
}

}  // namespace platform::http
