/*
 * Sends one mail by walking through an SMTP conversation on a socket of its own. `send` checks its
 * input, opens a `Connection` and hands it to an `Exchange`, which writes a command, reads the
 * reply and goes on only when the code is one it expects. Bytes from the server collect in a
 * buffer inside the connection, from which the protocol helpers cut whole replies, so one read may
 * hold part of a reply or more than one. Starting TLS swaps the transport below the same read and
 * write calls, and the steps above it stay the same. Failures travel back as error values, and the
 * connection's destructor releases the socket on each way out.
 */
#include "platform/smtp/client.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>

#include "platform/smtp/detail/protocol.hpp"

namespace platform::smtp {

namespace {

using Clock = std::chrono::steady_clock;
using detail::Reply;
using std::chrono::milliseconds;

/// "30 s" or "1500 ms", for the time limits named in error messages.
std::string describe(milliseconds limit) {
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
  return std::to_string(limit.count()) + " ms";
}

// Takes the code as an argument because it may come from `errno` or from a socket's SO_ERROR
// option.
std::string errnoText(int err) {
  return std::strerror(err);
}

/// The text of the oldest queued OpenSSL error, or `fallback` when there is none.
std::string openSslText(std::string_view fallback) {
  const unsigned long code = ERR_get_error();
  // The remaining entries are dropped too, or they would be reported as the cause of a later,
  // unrelated failure.
  ERR_clear_error();
  if (code == 0) return std::string(fallback);
  char buf[256];
  // Cuts the text to the buffer's size and always ends it with a NUL.
  ERR_error_string_n(code, buf, sizeof buf);
  return buf;
}

// OpenSSL's own socket BIO writes with write(2), which raises SIGPIPE when the server has gone;
// this one sends with MSG_NOSIGNAL so that a closed connection is an error value, not a signal,
// whatever the process does with SIGPIPE.
int bioWrite(BIO* bio, const char* data, int size) {
  BIO_clear_retry_flags(bio);
  const int fd = *static_cast<const int*>(BIO_get_data(bio));
  const ssize_t n = ::send(fd, data, static_cast<std::size_t>(size), MSG_NOSIGNAL);
  // These three mean "try again": the retry flag makes SSL_get_error answer WANT_WRITE, and
  // `tlsCall` then polls and repeats the call. Without the flag a full send buffer would look like
  // a broken connection.
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
    BIO_set_retry_write(bio);
  }
  return static_cast<int>(n);
}

// The reading half, on the same terms as `bioWrite`: a socket with no data sets the retry flag,
// which reaches `tlsCall` as WANT_READ.
int bioRead(BIO* bio, char* data, int size) {
  BIO_clear_retry_flags(bio);
  const int fd = *static_cast<const int*>(BIO_get_data(bio));
  const ssize_t n = ::recv(fd, data, static_cast<std::size_t>(size), 0);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
    BIO_set_retry_read(bio);
  }
  return static_cast<int>(n);
}

// OpenSSL flushes the BIO during the handshake and takes a result of 0 as failure, so the flush
// must report success although nothing is buffered here. Other requests are answered with 0, "not
// supported".
long bioCtrl(BIO* /*bio*/, int cmd, long /*num*/, void* /*ptr*/) {
  return cmd == BIO_CTRL_FLUSH ? 1 : 0;
}

// A BIO counts as unusable until it is marked initialised; reads and writes on it would fail
// before reaching the callbacks.
int bioCreate(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

const BIO_METHOD* socketBioMethod() {
  // Made once and never freed: an immutable table every connection shares.
  static BIO_METHOD* const method = [] {
    // A fresh type index combined with the flag for a BIO that ends a chain, as a socket does.
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "smtp socket");
    BIO_meth_set_write(m, bioWrite);
    BIO_meth_set_read(m, bioRead);
    BIO_meth_set_ctrl(m, bioCtrl);
    BIO_meth_set_create(m, bioCreate);
    return m;
  }();
  return method;
}

struct SslCtxFree {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};
struct AddrInfoFree {
  void operator()(addrinfo* info) const { freeaddrinfo(info); }
};

/// One TCP connection to the server, plain or (after `startTls`) encrypted. The socket is
/// non-blocking; every operation waits with poll(2) until its deadline or the deadline of the
/// whole exchange, whichever comes first, and stops when `cancelFd` becomes readable.
class Connection final {
 public:
  // The clock of the whole exchange starts here, so the object should be made just before `open`.
  // With a limit of zero the deadline is the largest time point, and the deadline of the step then
  // comes first in `waitFor`.
  Connection(int cancelFd, milliseconds exchangeLimit)
      : cancelFd_(cancelFd),
        exchangeLimit_(exchangeLimit),
        exchangeDeadline_(exchangeLimit.count() > 0 ? Clock::now() + exchangeLimit
                                                    : Clock::time_point::max()) {}
  // A copy would close the same descriptor twice, and the TLS BIO holds the address of this
  // object's `fd_`, so the object must stay where it is.
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    // The session goes first, since its BIO refers to the descriptor. The BIO has no destroy
    // callback and leaves the socket open, so closing it is done here.
    ssl_.reset();
    ctx_.reset();
    if (fd_ >= 0) ::close(fd_);
  }

  Status open(const std::string& host, std::uint16_t port, milliseconds limit);
  Status startTls(const std::string& host, milliseconds limit);
  Status write(std::string_view data, milliseconds limit);
  Result<Reply> readReply(milliseconds limit);
  /// Tells a TLS peer that the session ends; best effort, the connection closes anyway.
  void closeNotify() {
    // Called once and not repeated: it sends our closing alert without waiting for the server's.
    if (ssl_) (void)SSL_shutdown(ssl_.get());
  }

  // True as soon as the session object exists, which is before the handshake has finished.
  // `Exchange::run` therefore stops when `startTls` fails.
  [[nodiscard]] bool encrypted() const { return ssl_ != nullptr; }
  // True when bytes have arrived beyond the last reply taken.
  [[nodiscard]] bool inputPending() const { return !input_.empty(); }

 private:
  // Waits until the socket is ready for `events`. `limit` only serves the error text; `deadline`
  // is what bounds the wait.
  Status waitFor(short events, Clock::time_point deadline, milliseconds limit,
                 std::string_view waitingFor) const;
  /// Runs one OpenSSL call until it stops asking to wait; its result, or an error.
  template <class Op>
  Result<int> tlsCall(Op op, Clock::time_point deadline, milliseconds limit,
                      std::string_view waitingFor);
  // Reads at least one byte, or gives 0 when the server has ended the stream.
  Result<std::size_t> readSome(char* buf, std::size_t size, Clock::time_point deadline,
                               milliseconds limit);

  const int cancelFd_;
  const milliseconds exchangeLimit_;
  const Clock::time_point exchangeDeadline_;
  int fd_ = -1;
  std::unique_ptr<SSL_CTX, SslCtxFree> ctx_;
  std::unique_ptr<SSL, SslFree> ssl_;
  // Bytes received but not yet taken as a reply. They outlive a single `readReply`, because a read
  // may bring the start of the next reply as well.
  std::string input_;
};

Status Connection::waitFor(short events, Clock::time_point deadline, milliseconds limit,
                           std::string_view waitingFor) const {
  while (true) {
    // Remembers which of the two limits is the nearer one, so that the message names the limit
    // that really ran out.
    const bool wholeExchange = exchangeDeadline_ < deadline;
    // Rounded up: with 0.4 ms left, poll gets 1 ms. Rounding down would give 0 and report a
    // timeout before the deadline. The time left is computed anew on each pass, so signals don't
    // lengthen the wait.
    const auto left =
        std::chrono::ceil<milliseconds>(std::min(deadline, exchangeDeadline_) - Clock::now())
            .count();
    if (left <= 0) {
      return Error::make("timed out after " + describe(wholeExchange ? exchangeLimit_ : limit) +
                         (wholeExchange ? " for the whole exchange" : "") + " waiting for " +
                         std::string(waitingFor));
    }
    // Without a cancel descriptor only the first entry is passed to poll.
    pollfd pfds[2] = {{fd_, events, 0}, {cancelFd_, POLLIN, 0}};
    const int n = ::poll(pfds, cancelFd_ >= 0 ? 2 : 1,
                         static_cast<int>(std::min<std::int64_t>(left, INT_MAX)));
    if (n > 0) {
      // Cancelling wins when both descriptors are ready. Any event counts, so closing the write
      // end of a pipe cancels as well.
      if (cancelFd_ >= 0 && pfds[1].revents != 0) return ErrCancelled;
      // An error or hang-up on the socket also ends up here; the caller's next call on the socket
      // brings it to light.
      return okStatus();
    }
    // After an interrupted or expired poll the loop goes round again, and the check at its top
    // decides whether time is up. This also splits waits longer than INT_MAX milliseconds.
    if (n < 0 && errno != EINTR) return Error::make("poll: " + errnoText(errno));
  }
}

// Tries the resolved addresses in turn until one connects. They share one deadline, set before the
// name lookup, so the time the lookup takes is deducted from what connecting may use.
Status Connection::open(const std::string& host, std::uint16_t port, milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  // An IPv6 address is bracketed to keep its colons apart from the port's: "::1" and 587 give
  // "[::1]:587".
  const std::string where =
      (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (rc != 0) {
    // For EAI_SYSTEM the cause is in `errno`; the other codes have texts of their own.
    return Error::make("resolve " + host + ": " +
                       (rc == EAI_SYSTEM ? errnoText(errno) : std::string(gai_strerror(rc))));
  }
  const std::unique_ptr<addrinfo, AddrInfoFree> addresses(found);

  // Only the failure of the last address tried is reported.
  std::string lastError = "no address";
  for (const addrinfo* a = addresses.get(); a != nullptr; a = a->ai_next) {
    const int fd =
        ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      lastError = errnoText(errno);
      continue;
    }
    // Set before waiting, because `waitFor` polls `fd_` and not the local variable.
    fd_ = fd;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) return okStatus();
    if (errno == EINPROGRESS) {
      const Status ready = waitFor(POLLOUT, deadline, limit, "the connection to " + where);
      if (!ready) {
        ::close(fd_);
        fd_ = -1;
        // A timeout or a cancel ends the whole attempt: the next address would have no time left,
        // or is no longer wanted.
        return Error::wrap("connect to " + where + ": %w", ready.error());
      }
      // A socket also turns writable when connecting has failed, so the outcome has to be asked
      // for: 0 means connected, and a code such as ECONNREFUSED moves on to the next address.
      int err = 0;
      socklen_t len = sizeof err;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
      if (err == 0) return okStatus();
      lastError = errnoText(err);
    } else {
      lastError = errnoText(errno);
    }
    ::close(fd_);
    // Back to -1, or the destructor would close a number that may belong to another descriptor by
    // then.
    fd_ = -1;
  }
  return Error::make("connect to " + where + ": " + lastError);
}

template <class Op>
Result<int> Connection::tlsCall(Op op, Clock::time_point deadline, milliseconds limit,
                                std::string_view waitingFor) {
  while (true) {
    // SSL_get_error looks at the thread's error queue as well as the result, so leftovers from
    // earlier calls would distort its answer. Clearing `errno` lets the code below tell a system
    // error from a plain end of the connection.
    ERR_clear_error();
    errno = 0;
    const int r = op();
    if (r > 0) return r;
    const int err = SSL_get_error(ssl_.get(), r);
    // The direction comes from OpenSSL and not from the operation: a read may have to write first,
    // and the other way round.
    if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
      const Status ready =
          waitFor(err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline, limit, waitingFor);
      if (!ready) return ready.error();
      continue;
    }
    // The server closed the TLS session properly; callers take 0 as the end of the stream.
    if (err == SSL_ERROR_ZERO_RETURN) return 0;
    // Asked before the general errors, so that a certificate problem is named as such and not as a
    // vague handshake failure.
    const long verify = SSL_get_verify_result(ssl_.get());
    if (verify != X509_V_OK) {
      ERR_clear_error();
      return Error::make(std::string("certificate not accepted: ") +
                         X509_verify_cert_error_string(verify));
    }
    if (err == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
      return Error::make(errno != 0 ? errnoText(errno) : "connection closed by the server");
    }
    return Error::make("TLS: " + openSslText("unknown error"));
  }
}

// Turns the open connection into an encrypted one. Needs a connected `fd_` and must come before
// further commands; from here on `write` and `readSome` go through `ssl_`.
Status Connection::startTls(const std::string& host, milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  ctx_.reset(SSL_CTX_new(TLS_client_method()));
  if (!ctx_) return Error::make("TLS: " + openSslText("cannot create a context"));
  SSL_CTX_set_min_proto_version(ctx_.get(), TLS1_2_VERSION);
  // The system's trust store; SSL_CERT_FILE and SSL_CERT_DIR replace it when set.
  if (SSL_CTX_set_default_verify_paths(ctx_.get()) != 1) {
    return Error::make("TLS: " + openSslText("cannot load the trust store"));
  }
  // Makes the handshake fail when the certificate doesn't verify; without it a client would carry
  // on regardless.
  SSL_CTX_set_verify(ctx_.get(), SSL_VERIFY_PEER, nullptr);

  ssl_.reset(SSL_new(ctx_.get()));
  if (!ssl_) return Error::make("TLS: " + openSslText("cannot create a session"));
  // Large enough for either address family. The bytes are not used, only whether the text parses
  // as an address.
  in6_addr ip{};
  const bool isIp =
      ::inet_pton(AF_INET, host.c_str(), &ip) == 1 || ::inet_pton(AF_INET6, host.c_str(), &ip) == 1;
  if (isIp) {
    // An address is compared with the IP entries of the certificate, not with its DNS names, and
    // no server name is sent for it.
    if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_.get()), host.c_str()) != 1) {
      return Error::make("TLS: " + openSslText("cannot check the address"));
    }
  } else {
    // A wildcard must be a whole label: "*.example.org" can match, "m*.example.org" cannot.
    SSL_set_hostflags(ssl_.get(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // The first call sets the name the certificate must carry, the second sends it to the server,
    // which may choose its certificate by it.
    if (SSL_set1_host(ssl_.get(), host.c_str()) != 1 ||
        SSL_set_tlsext_host_name(ssl_.get(), host.c_str()) != 1) {
      return Error::make("TLS: " + openSslText("cannot set the host name"));
    }
  }
  BIO* bio = BIO_new(socketBioMethod());
  if (bio == nullptr) return Error::make("TLS: " + openSslText("cannot create a BIO"));
  // The address of the member, which the callbacks read on each call.
  BIO_set_data(bio, &fd_);
  // The same BIO serves both directions, and the session now owns it, so it must not be freed
  // here.
  SSL_set_bio(ssl_.get(), bio, bio);

  auto done =
      tlsCall([this] { return SSL_connect(ssl_.get()); }, deadline, limit, "the TLS handshake");
  if (!done) return Error::wrap("TLS handshake with " + host + ": %w", done.error());
  if (*done == 0) return Error::make("TLS handshake with " + host + ": connection closed");
  return okStatus();
}

// Sends all of `data` or fails; `limit` covers the whole of it, not each chunk.
Status Connection::write(std::string_view data, milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!data.empty()) {
    // At most 1 MiB at a time, which keeps the size within an int: 2.5 MiB go out as 1, 1 and 0.5
    // MiB.
    const int chunk = static_cast<int>(std::min<std::size_t>(data.size(), 1 << 20));
    std::size_t written = 0;
    if (ssl_) {
      // OpenSSL requires a repeated SSL_write to get the same arguments. That holds because `data`
      // and `chunk` don't change until the call has succeeded.
      auto n = tlsCall([&] { return SSL_write(ssl_.get(), data.data(), chunk); }, deadline, limit,
                       "the server to take data");
      if (!n) return Error::wrap("send: %w", n.error());
      if (*n == 0) return Error::make("send: connection closed by the server");
      written = static_cast<std::size_t>(*n);
    } else {
      // Sends first and waits only when the socket's buffer is full. It may take less than the
      // chunk; the rest follows on the next pass.
      const ssize_t n = ::send(fd_, data.data(), static_cast<std::size_t>(chunk), MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
          return Error::make("send: " + errnoText(errno));
        }
        const Status ready = waitFor(POLLOUT, deadline, limit, "the server to take data");
        if (!ready) return Error::wrap("send: %w", ready.error());
        continue;
      }
      written = static_cast<std::size_t>(n);
    }
    data.remove_prefix(written);
  }
  return okStatus();
}

Result<std::size_t> Connection::readSome(char* buf, std::size_t size, Clock::time_point deadline,
                                         milliseconds limit) {
  constexpr std::string_view kWaiting = "the server's reply";
  if (ssl_) {
    // Reading comes before polling, since OpenSSL may already hold decrypted bytes that poll on
    // the socket would not show.
    auto n = tlsCall([&] { return SSL_read(ssl_.get(), buf, static_cast<int>(size)); }, deadline,
                     limit, kWaiting);
    if (!n) return n.error();
    return static_cast<std::size_t>(*n);
  }
  while (true) {
    const ssize_t n = ::recv(fd_, buf, size, 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Error::make(errnoText(errno));
    const Status ready = waitFor(POLLIN, deadline, limit, kWaiting);
    if (!ready) return ready.error();
  }
}

// The limit covers the whole reply, so a server sending one byte at a time can't stretch it.
Result<Reply> Connection::readReply(milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (true) {
    // Looks in the buffer before reading, as an earlier read may have brought this reply already.
    // The size check in there also bounds `input_`, to 65536 bytes plus one read of 4096.
    auto reply = detail::takeReply(input_);
    if (!reply) return reply.error();
    if (reply->has_value()) return std::move(**reply);
    char buf[4096];
    auto n = readSome(buf, sizeof buf, deadline, limit);
    if (!n) return Error::wrap("read: %w", n.error());
    if (*n == 0) return Error::make("connection closed by the server");
    input_.append(buf, *n);
  }
}

/// One exchange with the server over `conn`, following the steps of `send`.
class Exchange final {
 public:
  Exchange(Connection& conn, const Settings& settings) : conn_(conn), s_(settings) {}

  /// Writes `line` and CRLF (unless empty), then reads the reply, which must carry one of
  /// `codes`; `what` names the step in an error (never the line, which may hold credentials).
  /// A permanent refusal (5xx) of a step about this mail (`aboutTheMail`) is `ErrMailRefused`.
  Result<Reply> step(std::string_view line, std::string_view what, std::initializer_list<int> codes,
                     bool aboutTheMail = false) {
    // Reset first, so that a network failure in this step isn't taken for a refusal left over from
    // an earlier one.
    lastWasRefusal_ = false;
    if (!line.empty()) {
      std::string out(line);
      out += "\r\n";
      if (auto st = conn_.write(out, s_.ioTimeout); !st) return st.error();
    }
    auto reply = conn_.readReply(s_.ioTimeout);
    if (!reply) return reply.error();
    for (const int code : codes) {
      if (reply->code == code) return reply;
    }
    return refused(what, *reply, aboutTheMail);
  }

  /// EHLO, or HELO when the server refuses EHLO; the extensions when EHLO was answered.
  Result<std::optional<detail::Extensions>> greet() {
    auto ehlo = step("EHLO " + s_.heloName, "EHLO", {250});
    if (ehlo) return std::optional<detail::Extensions>(detail::parseExtensions(*ehlo));
    // A network failure ends the exchange; only a refusal gets the older greeting.
    if (lastWasRefusal_) {
      auto helo = step("HELO " + s_.heloName, "HELO", {250});
      // No value means "greeted with HELO", which is different from an EHLO reply that lists no
      // extensions.
      if (helo) return std::optional<detail::Extensions>{};
      return helo.error();
    }
    return ehlo.error();
  }

  // The order of the steps matters: TLS before the credentials, these before the envelope, and the
  // message last. The first step that fails ends the exchange.
  Status run(const std::string& from, const std::string& to, const std::string& message) {
    if (auto greeting = step("", "the connection", {220}); !greeting) return greeting.error();
    auto greeted = greet();
    if (!greeted) return greeted.error();
    std::optional<detail::Extensions> ext = std::move(*greeted);

    if (ext && ext->has("STARTTLS")) {
      if (auto st = step("STARTTLS", "STARTTLS", {220}); !st) return st.error();
      // Anything the server sent before the handshake was not protected by it.
      if (conn_.inputPending()) return Error::make("the server sent data ahead of TLS");
      if (auto st = conn_.startTls(s_.host, s_.ioTimeout); !st) return st.error();
      // What was announced before TLS came unprotected and may differ now, so the list is fetched
      // again and replaced. There is no fallback to HELO here.
      auto again = step("EHLO " + s_.heloName, "EHLO", {250});
      if (!again) return again.error();
      ext = detail::parseExtensions(*again);
    }

    // After HELO no extensions are known, so signing in is skipped and the envelope follows
    // directly.
    if (ext) {
      if (!ext->has("AUTH")) return Error::make("the server does not offer authentication (AUTH)");
      if (!conn_.encrypted() && !detail::isLoopbackName(s_.host)) {
        return Error::make("refusing to send credentials to " + s_.host + " without TLS");
      }
      const std::string auth = "AUTH PLAIN " + detail::authPlainResponse(s_.user, s_.password);
      // The credentials go along with the command, so only 235 is accepted; a 334 asking for more
      // ends the exchange as an unexpected reply.
      if (auto st = step(auth, "AUTH PLAIN", {235}); !st) return st.error();
    }

    // Stands in after HELO, so that MAIL FROM carries no parameters.
    const detail::Extensions none;
    if (auto st = step(detail::mailFromCommand(from, ext ? *ext : none), "MAIL FROM", {250}, true);
        !st) {
      return st.error();
    }
    // With 251 the server takes the mail to forward it, which counts as accepted.
    if (auto st = step("RCPT TO:<" + to + ">", "RCPT TO", {250, 251}, true); !st) {
      return st.error();
    }
    if (auto st = step("DATA", "DATA", {354}, true); !st) return st.error();
    // Written directly and not with `step`, which would add another CRLF after the end-of-data
    // line.
    if (auto st = conn_.write(detail::encodeData(message), s_.ioTimeout); !st) return st.error();
    if (auto st = step("", "the message", {250}, true); !st) return st.error();
    // The server has taken the mail; a failed goodbye must not make the caller send it again.
    if (step("QUIT", "QUIT", {221})) conn_.closeNotify();
    return okStatus();
  }

 private:
  Error refused(std::string_view what, const Reply& reply, bool aboutTheMail) {
    // `greet` reads this flag to decide on HELO. A 550 to RCPT TO is a refusal for good, a 450 one
    // without the sentinel, and a 250 to DATA merely an unexpected reply.
    lastWasRefusal_ = reply.code >= 400;
    if (aboutTheMail && reply.code >= 500) {
      // The sentinel's own text starts the message, which reads as any other refusal.
      return Error::wrap("%w " + std::string(what) + ": " + reply.text(), ErrMailRefused);
    }
    if (lastWasRefusal_) {
      return Error::make("server refused " + std::string(what) + ": " + reply.text());
    }
    return Error::make("unexpected reply to " + std::string(what) + ": " + reply.text());
  }

  // Both references must outlive this object.
  Connection& conn_;
  const Settings& s_;
  bool lastWasRefusal_ = false;
};

}  // namespace

// The field "Subject" with "Hi" and the body "x" give "Subject: Hi\r\n\r\nx". Without fields the
// result starts with the empty line.
std::string buildMessage(const std::vector<HeaderField>& fields, std::string_view body) {
  std::string out;
  for (const auto& f : fields)
    out.append(f.name).append(": ").append(f.value).append("\r\n");
  out.append("\r\n").append(body);
  return out;
}

Status checkEnvelope(const std::string& from, const std::string& to) {
  if (auto st = detail::checkAddress(from); !st) return Error::wrap("sender: %w", st.error());
  if (auto st = detail::checkAddress(to); !st) return Error::wrap("recipient: %w", st.error());
  return okStatus();
}

Status send(const Settings& settings, const std::string& from, const std::string& to,
            const std::string& message) {
  if (auto st = checkEnvelope(from, to); !st) return st;
  if (settings.port == 0) return Error::make("invalid SMTP port 0");
  // A look without waiting, since a cancel that is already pending would otherwise go unnoticed
  // until the name lookup is over.
  if (settings.cancelFd >= 0) {
    pollfd pfd{settings.cancelFd, POLLIN, 0};
    if (::poll(&pfd, 1, 0) > 0) return ErrCancelled;
  }

  Connection conn(settings.cancelFd, settings.exchangeTimeout);
  if (auto st = conn.open(settings.host, settings.port, settings.connectTimeout); !st) return st;
  return Exchange(conn, settings).run(from, to, message);
}

}  // namespace platform::smtp
