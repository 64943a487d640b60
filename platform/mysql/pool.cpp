// The only file that includes Connector/C. Connections are RAII handles with a cache of their
// prepared statements; a connection that met a client-side (connection) error is marked broken
// and dropped by the pool instead of being reused.

#include "platform/mysql/pool.hpp"

#include <errmsg.h>
#include <mysql.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <unordered_map>

#include "platform/async/blocking.hpp"
#include "platform/async/wait.hpp"
#include "platform/core/duration.hpp"
#include "platform/log/log.hpp"
#include "platform/log/stdout_buffer.hpp"

namespace platform::mysql {
namespace {

/// Prepared statements kept per connection; beyond this the cache is emptied and refilled.
constexpr size_t kStatementCacheSize = 128;
/// Initial buffer for each result column; longer values are fetched again at their full size.
constexpr unsigned long kColumnBuffer = 256;

using Clock = std::chrono::steady_clock;

/// Threads that open connections for the connection coroutines (name resolution and connecting
/// block in the client library). A pool of their own: however much other blocking work waits
/// (outbound HTTP to a stalled peer), a request that needs a new connection does not wait for it.
constexpr size_t kConnectThreads = 32;

async::BlockingPool& connectPool() {
  // Never destroyed: a connection may still be opening while the process ends.
  static auto* const pool = new async::BlockingPool(kConnectThreads);
  return *pool;
}

/// ER_LOCK_DEADLOCK, also what a Galera node answers when its transaction lost certification.
constexpr unsigned int kLockDeadlock = 1213;

bool isConnectionError(unsigned int code) {
  return code == CR_SERVER_GONE_ERROR || code == CR_SERVER_LOST || code == CR_CONNECTION_ERROR ||
         code == CR_CONN_HOST_ERROR || code == CR_COMMANDS_OUT_OF_SYNC ||
         code == CR_SERVER_LOST_EXTENDED || code == 4031 /* ER_CLIENT_INTERACTION_TIMEOUT */;
}

Error driverError(unsigned int code, const char* sqlState, const char* message) {
  std::string text = "Error " + std::to_string(code);
  if (sqlState != nullptr && *sqlState != '\0') text.append(" (").append(sqlState).append(")");
  text.append(": ").append(redactServerMessage(message != nullptr ? message : ""));
  if (code == kLockDeadlock) return Error::wrap(text + " (%w)", ErrConflict);
  return Error::make(std::move(text));
}

std::string_view relativeSourcePath(std::string_view file) {
  for (const std::string_view root : {"/app/", "/platform/", "/tests/"}) {
    const size_t at = file.rfind(root);
    if (at != std::string_view::npos) return file.substr(at + 1);
  }
  return file;
}

std::string oneLine(std::string_view sql) {
  std::string out;
  out.reserve(sql.size());
  bool space = false;
  for (const char c : sql) {
    if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
      space = !out.empty();
      continue;
    }
    if (space) out.push_back(' ');
    space = false;
    out.push_back(c);
  }
  return out;
}

void logStatement(const std::source_location& where, const Error& err, Clock::duration elapsed,
                  std::optional<std::int64_t> rows, std::string_view sql) {
  const std::string site =
      std::string(relativeSourcePath(where.file_name())) + ":" + std::to_string(where.line());
  log::writeStdout(log::timestampPrefix(std::time(nullptr)) +
                   formatStatementLog(site, err.text(), elapsed, rows, sql) + "\n");
}

MYSQL_TIME toMysqlTime(TimePoint t) {
  const auto [secs, frac] = splitSeconds(t);
  const auto tt = static_cast<std::time_t>(secs);
  std::tm tm{};
  localtime_r(&tt, &tm);
  MYSQL_TIME out{};
  out.year = static_cast<unsigned>(tm.tm_year + 1900);
  out.month = static_cast<unsigned>(tm.tm_mon + 1);
  out.day = static_cast<unsigned>(tm.tm_mday);
  out.hour = static_cast<unsigned>(tm.tm_hour);
  out.minute = static_cast<unsigned>(tm.tm_min);
  out.second = static_cast<unsigned>(tm.tm_sec);
  out.second_part = static_cast<unsigned long>(frac);
  out.time_type = MYSQL_TIMESTAMP_DATETIME;
  return out;
}

}  // namespace

/// How a statement's round trips wait. Off the connection coroutines the blocking calls are
/// used. On a coroutine the non-blocking calls are: each time the client library would wait for
/// its socket, the coroutine waits for it instead (`async::waitFd`), so the I/O thread serves
/// other connections meanwhile and no thread is handed the statement. The library's own read and
/// write timeouts still apply; they reach here as its MYSQL_WAIT_TIMEOUT requests.
class Io final {
 public:
  Io(MYSQL* handle, bool nonBlocking) : handle_(handle), nonBlocking_(nonBlocking) {}

  int prepare(MYSQL_STMT* stmt, const char* sql, unsigned long length) {
    if (!nonBlocking_) return mysql_stmt_prepare(stmt, sql, length);
    return drive<int>([&](int* r) { return mysql_stmt_prepare_start(r, stmt, sql, length); },
                      [&](int* r, int ev) { return mysql_stmt_prepare_cont(r, stmt, ev); });
  }
  int execute(MYSQL_STMT* stmt) {
    if (!nonBlocking_) return mysql_stmt_execute(stmt);
    return drive<int>([&](int* r) { return mysql_stmt_execute_start(r, stmt); },
                      [&](int* r, int ev) { return mysql_stmt_execute_cont(r, stmt, ev); });
  }
  int fetch(MYSQL_STMT* stmt) {
    if (!nonBlocking_) return mysql_stmt_fetch(stmt);
    return drive<int>([&](int* r) { return mysql_stmt_fetch_start(r, stmt); },
                      [&](int* r, int ev) { return mysql_stmt_fetch_cont(r, stmt, ev); });
  }
  my_bool freeResult(MYSQL_STMT* stmt) {
    if (!nonBlocking_) return mysql_stmt_free_result(stmt);
    return drive<my_bool>(
        [&](my_bool* r) { return mysql_stmt_free_result_start(r, stmt); },
        [&](my_bool* r, int ev) { return mysql_stmt_free_result_cont(r, stmt, ev); });
  }

 private:
  /// One non-blocking call: `start`, then `cont` with each awaited event until the library is
  /// done; the call's own result is what it wrote through its first argument.
  template <class Ret, class Start, class Cont>
  Ret drive(Start start, Cont cont) {
    Ret ret{};
    for (int status = start(&ret); status != 0;)
      status = cont(&ret, wait(status));
    return ret;
  }

  /// Waits for what the library asked for and returns the event that occurred.
  int wait(int status) {
    std::optional<std::chrono::milliseconds> timeout;
    if ((status & MYSQL_WAIT_TIMEOUT) != 0)
      timeout = std::chrono::milliseconds(mysql_get_timeout_value_ms(handle_));
    const bool write = (status & MYSQL_WAIT_WRITE) != 0 && (status & MYSQL_WAIT_READ) == 0;
    const auto event = write ? async::FdEvent::Write : async::FdEvent::Read;
    if (async::waitFd(mysql_get_socket(handle_), event, timeout) == async::FdWait::TimedOut)
      return MYSQL_WAIT_TIMEOUT;
    return status & (MYSQL_WAIT_READ | MYSQL_WAIT_WRITE | MYSQL_WAIT_EXCEPT);
  }

  MYSQL* handle_;
  bool nonBlocking_;
};

/// One server connection and its prepared statements.
class Connection final {
 public:
  Connection(MYSQL* handle, Clock::time_point created) : handle_(handle), created_(created) {}
  ~Connection() {
    for (auto& [sql, stmt] : statements_)
      mysql_stmt_close(stmt);
    mysql_close(handle_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  [[nodiscard]] MYSQL* handle() const { return handle_; }
  [[nodiscard]] Clock::time_point created() const { return created_; }
  bool broken = false;
  bool reused = false;
  bool executed = false;  // the current statement reached the server's execute step

  /// False when the server has closed this connection while it sat idle (a restart, a kill, a
  /// timeout): the socket then reads end-of-file or holds an unasked-for error packet. Costs one
  /// non-blocking system call, no round trip.
  [[nodiscard]] bool looksAlive() const {
    const auto fd = mysql_get_socket(handle_);
    if (fd < 0) return false;
    char probe = 0;
    const ssize_t n = ::recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }

  /// The prepared statement for `sql`, prepared on first use.
  Result<MYSQL_STMT*> statement(std::string_view sql, Io& io) {
    const std::string key(sql);
    if (const auto it = statements_.find(key); it != statements_.end()) return it->second;
    if (statements_.size() >= kStatementCacheSize) {
      for (auto& [s, stmt] : statements_)
        mysql_stmt_close(stmt);
      statements_.clear();
    }
    MYSQL_STMT* stmt = mysql_stmt_init(handle_);
    if (stmt == nullptr) {
      broken = true;
      return driverError(mysql_errno(handle_), mysql_sqlstate(handle_), mysql_error(handle_));
    }
    if (io.prepare(stmt, key.data(), static_cast<unsigned long>(key.size())) != 0) {
      const unsigned code = mysql_stmt_errno(stmt);
      Error err = driverError(code, mysql_stmt_sqlstate(stmt), mysql_stmt_error(stmt));
      if (isConnectionError(code)) broken = true;
      mysql_stmt_close(stmt);
      return err;
    }
    statements_.emplace(key, stmt);
    return stmt;
  }

  /// Closes every prepared statement; the next use of each prepares it again.
  void forgetStatements() {
    for (auto& [sql, stmt] : statements_)
      mysql_stmt_close(stmt);
    statements_.clear();
  }

  /// Forgets a statement whose execution failed, so the next use prepares it afresh.
  void dropStatement(std::string_view sql) {
    const auto it = statements_.find(std::string(sql));
    if (it == statements_.end()) return;
    mysql_stmt_close(it->second);
    statements_.erase(it);
  }

 private:
  MYSQL* handle_;
  Clock::time_point created_;
  std::unordered_map<std::string, MYSQL_STMT*> statements_;
};

struct Pool::State {
  ConnectOptions options;
  PoolLimits limits;
  Timeouts timeouts;

  /// A connection coroutine waiting for a connection: `release` hands one over directly, or
  /// says that a place to open one became free.
  struct Waiter {
    std::shared_ptr<async::Wakeup> wakeup;
    std::unique_ptr<Connection> handed;
    bool mayOpen = false;
  };

  std::mutex mu;               // guards idle, open, waiters and what the waiters hold
  std::condition_variable cv;  // for waiting threads off the coroutines
  std::deque<std::unique_ptr<Connection>> idle;
  std::deque<Waiter*> waiters;
  std::int64_t open = 0;

  /// Someone may now open a connection (one closed, or opening one failed): the longest-waiting
  /// coroutine, or else a waiting thread. Called with `mu` held.
  void placeFreed() {
    if (!waiters.empty()) {
      Waiter* w = waiters.front();
      waiters.pop_front();
      w->mayOpen = true;
      w->wakeup->wake();
      return;
    }
    cv.notify_one();
  }

  bool expired(const Connection& c) const {
    return limits.maxLifetime.count() > 0 && Clock::now() - c.created() >= limits.maxLifetime;
  }

  Result<std::unique_ptr<Connection>> connect() const {
    if (options.port <= 0 || options.port > 65535) {
      return Error::make("dial tcp " + options.host + ":" + std::to_string(options.port) +
                         ": invalid port");
    }
    MYSQL* h = mysql_init(nullptr);
    if (h == nullptr) return Error::make("out of memory for a database connection");
    const unsigned int protocol = MYSQL_PROTOCOL_TCP;
    const auto connectSecs = static_cast<unsigned int>(timeouts.connect.count());
    const auto ioSecs = static_cast<unsigned int>(timeouts.readWrite.count());
    const my_bool noReconnect = 0;
    mysql_options(h, MYSQL_OPT_PROTOCOL, &protocol);
    mysql_options(h, MYSQL_OPT_CONNECT_TIMEOUT, &connectSecs);
    mysql_options(h, MYSQL_OPT_READ_TIMEOUT, &ioSecs);
    mysql_options(h, MYSQL_OPT_WRITE_TIMEOUT, &ioSecs);
    mysql_options(h, MYSQL_OPT_RECONNECT, &noReconnect);
    mysql_options(h, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    // Lets statements on connection coroutines use the non-blocking calls (see Io); the
    // blocking calls keep working on the same connection.
    mysql_options(h, MYSQL_OPT_NONBLOCK, nullptr);
    // Affected rows count the rows an UPDATE matched, also those it left as they were: a
    // conditional update that found its row must not look like one that lost a race because it
    // wrote the values the row already had.
    if (mysql_real_connect(h, options.host.c_str(), options.user.c_str(), options.password.c_str(),
                           options.database.empty() ? nullptr : options.database.c_str(),
                           static_cast<unsigned int>(options.port), nullptr,
                           CLIENT_FOUND_ROWS) == nullptr) {
      Error err = driverError(mysql_errno(h), mysql_sqlstate(h), mysql_error(h));
      mysql_close(h);
      return err;
    }
    return std::make_unique<Connection>(h, Clock::now());
  }

  /// An idle connection that is still usable, with `lock` released; or null, with `lock` held.
  /// Drops the expired and closed ones it meets. The liveness check (a system call) runs
  /// outside the lock, so threads taking and handing back connections do not queue behind it.
  std::unique_ptr<Connection> takeIdle(std::unique_lock<std::mutex>& lock) {
    while (!idle.empty()) {
      // The most recently used first: its socket and statements are the warmest, and the
      // connections beyond what the load needs stay unused until their lifetime ends.
      auto c = std::move(idle.back());
      idle.pop_back();
      lock.unlock();
      if (!expired(*c) && c->looksAlive()) {
        c->reused = true;
        return c;
      }
      c.reset();
      lock.lock();
      --open;
      placeFreed();
    }
    return nullptr;
  }

  /// `acquire` for a connection coroutine: an idle connection is taken in place, a connection
  /// handed back meanwhile is handed over directly, and only opening one runs on a thread: one of
  /// the pool that does nothing else.
  Result<std::unique_ptr<Connection>> acquireOnCoroutine() {
    std::unique_lock lock(mu);
    const auto deadline = Clock::now() + timeouts.acquire;
    for (;;) {
      if (auto c = takeIdle(lock)) return c;
      if (limits.maxOpen <= 0 || open < limits.maxOpen) {
        ++open;
        lock.unlock();
        std::optional<Result<std::unique_ptr<Connection>>> fresh;
        // The queue of this pool is unbounded: the task always runs.
        (void)connectPool().run([&] { fresh.emplace(connect()); });
        if (!*fresh) {
          lock.lock();
          --open;
          placeFreed();
        }
        return std::move(*fresh);
      }
      Waiter waiter{async::Wakeup::create(), nullptr, false};
      waiters.push_back(&waiter);
      lock.unlock();
      waiter.wakeup->wait(deadline);
      lock.lock();
      if (waiter.handed) {
        waiter.handed->reused = true;
        return std::move(waiter.handed);
      }
      if (!waiter.mayOpen) {
        // Not woken: the deadline passed. Nothing can be handed to it once it is off the list.
        std::erase(waiters, &waiter);
        if (Clock::now() >= deadline)
          return Error::make("timed out waiting for a free database connection");
      }
    }
  }

  Result<std::unique_ptr<Connection>> acquire() {
    std::unique_lock lock(mu);
    const auto deadline = Clock::now() + timeouts.acquire;
    for (;;) {
      if (auto c = takeIdle(lock)) return c;
      if (limits.maxOpen <= 0 || open < limits.maxOpen) {
        ++open;
        lock.unlock();
        auto fresh = connect();
        if (!fresh) {
          lock.lock();
          --open;
          placeFreed();
        }
        return fresh;
      }
      if (cv.wait_until(lock, deadline) == std::cv_status::timeout && Clock::now() >= deadline) {
        return Error::make("timed out waiting for a free database connection");
      }
    }
  }

  void release(std::unique_ptr<Connection> c) {
    std::unique_lock lock(mu);
    const bool usable = !c->broken && !expired(*c);
    if (usable && !waiters.empty()) {
      Waiter* w = waiters.front();
      waiters.pop_front();
      w->handed = std::move(c);
      w->wakeup->wake();
      return;
    }
    if (!usable || limits.maxIdle <= 0 ||
        static_cast<std::int64_t>(idle.size()) >= limits.maxIdle) {
      --open;
      placeFreed();
      lock.unlock();
      c.reset();
      return;
    }
    idle.push_back(std::move(c));
    cv.notify_one();
  }
};

namespace {

struct Outcome {
  std::vector<Row> rows;
  ExecResult exec;
  std::optional<std::int64_t> rowCount;  // for the statement log
};

/// Binds, executes and fetches one statement on one connection.
Result<Outcome> runOn(Connection& conn, std::string_view sql, const std::vector<Param>& params,
                      bool nonBlocking) {
  Io io(conn.handle(), nonBlocking);
  auto prepared = conn.statement(sql, io);
  if (!prepared) return prepared.error();
  MYSQL_STMT* stmt = *prepared;
  const auto fail = [&](bool dropStatement) -> Error {
    const unsigned code = mysql_stmt_errno(stmt);
    Error err = driverError(code, mysql_stmt_sqlstate(stmt), mysql_stmt_error(stmt));
    if (isConnectionError(code)) conn.broken = true;
    if (dropStatement && !conn.broken) conn.dropStatement(sql);
    return err;
  };

  if (mysql_stmt_param_count(stmt) != params.size()) {
    return Error::make("statement expects " + std::to_string(mysql_stmt_param_count(stmt)) +
                       " parameters, got " + std::to_string(params.size()));
  }
  std::vector<MYSQL_BIND> binds(params.size());
  std::vector<long long> ints(params.size());
  std::vector<signed char> bools(params.size());
  std::vector<MYSQL_TIME> times(params.size());
  std::vector<unsigned long> lengths(params.size());
  for (size_t i = 0; i < params.size(); ++i) {
    MYSQL_BIND& b = binds[i];
    std::memset(&b, 0, sizeof b);
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::nullptr_t>) {
            b.buffer_type = MYSQL_TYPE_NULL;
          } else if constexpr (std::is_same_v<T, std::int64_t>) {
            ints[i] = v;
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.buffer = &ints[i];
          } else if constexpr (std::is_same_v<T, std::uint64_t>) {
            std::memcpy(&ints[i], &v, sizeof v);
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.buffer = &ints[i];
            b.is_unsigned = 1;
          } else if constexpr (std::is_same_v<T, bool>) {
            bools[i] = v ? 1 : 0;
            b.buffer_type = MYSQL_TYPE_TINY;
            b.buffer = &bools[i];
          } else if constexpr (std::is_same_v<T, std::string>) {
            lengths[i] = static_cast<unsigned long>(v.size());
            b.buffer_type = MYSQL_TYPE_STRING;
            b.buffer = const_cast<char*>(v.data());
            b.buffer_length = lengths[i];
            b.length = &lengths[i];
          } else {
            times[i] = toMysqlTime(v);
            b.buffer_type = MYSQL_TYPE_DATETIME;
            b.buffer = &times[i];
          }
        },
        params[i]);
  }
  if (!binds.empty() && mysql_stmt_bind_param(stmt, binds.data()) != 0) return fail(true);
  conn.executed = true;
  if (io.execute(stmt) != 0) return fail(true);

  Outcome out;
  MYSQL_RES* meta = mysql_stmt_result_metadata(stmt);
  if (meta == nullptr) {
    out.exec.affectedRows = mysql_stmt_affected_rows(stmt);
    out.exec.insertId = mysql_stmt_insert_id(stmt);
    out.rowCount = static_cast<std::int64_t>(out.exec.affectedRows);
    return out;
  }
  const unsigned int n = mysql_num_fields(meta);
  mysql_free_result(meta);
  std::vector<MYSQL_BIND> cols(n);
  std::vector<std::string> buffers(n, std::string(kColumnBuffer, '\0'));
  std::vector<unsigned long> lens(n);
  std::vector<my_bool> nulls(n);
  std::vector<my_bool> truncated(n);
  for (unsigned int i = 0; i < n; ++i) {
    std::memset(&cols[i], 0, sizeof cols[i]);
    cols[i].buffer_type = MYSQL_TYPE_STRING;
    cols[i].buffer = buffers[i].data();
    cols[i].buffer_length = kColumnBuffer;
    cols[i].length = &lens[i];
    cols[i].is_null = &nulls[i];
    cols[i].error = &truncated[i];
  }
  if (mysql_stmt_bind_result(stmt, cols.data()) != 0) return fail(false);
  for (;;) {
    const int rc = io.fetch(stmt);
    if (rc == MYSQL_NO_DATA) break;
    if (rc == 1) {
      Error err = fail(false);
      io.freeResult(stmt);
      return err;
    }
    std::vector<std::optional<std::string>> values(n);
    for (unsigned int i = 0; i < n; ++i) {
      if (nulls[i] != 0) continue;
      if (lens[i] <= kColumnBuffer) {
        values[i] = std::string(buffers[i].data(), lens[i]);
        continue;
      }
      std::string whole(lens[i], '\0');
      MYSQL_BIND one{};
      unsigned long got = 0;
      one.buffer_type = MYSQL_TYPE_STRING;
      one.buffer = whole.data();
      one.buffer_length = lens[i];
      one.length = &got;
      if (mysql_stmt_fetch_column(stmt, &one, i, 0) != 0) {
        Error err = fail(false);
        io.freeResult(stmt);
        return err;
      }
      values[i] = std::move(whole);
    }
    out.rows.emplace_back(std::move(values));
  }
  io.freeResult(stmt);
  out.rowCount = static_cast<std::int64_t>(out.rows.size());
  return out;
}

}  // namespace

std::uint64_t Row::u64(size_t i) const {
  const auto& v = values_.at(i);
  std::uint64_t out = 0;
  if (v) std::from_chars(v->data(), v->data() + v->size(), out);
  return out;
}

std::int64_t Row::i64(size_t i) const {
  const auto& v = values_.at(i);
  std::int64_t out = 0;
  if (v) std::from_chars(v->data(), v->data() + v->size(), out);
  return out;
}

bool Row::boolean(size_t i) const {
  const auto& v = values_.at(i);
  return v && !v->empty() && *v != "0";
}

std::optional<TimePoint> Row::time(size_t i) const {
  const auto& v = values_.at(i);
  if (!v) return std::nullopt;
  return parseLocalDateTime(*v);
}

std::string redactServerMessage(std::string_view message) {
  std::string out(message);
  for (const std::string_view marker :
       {std::string_view("Duplicate entry '"), std::string_view(" value: '")}) {
    const size_t at = out.find(marker);
    if (at == std::string::npos) continue;
    const size_t start = at + marker.size();
    // The value ends before the last "' for " (the column or key named after it), or else at the
    // last quote; a quote inside the value cannot end it early.
    size_t end = out.rfind("' for ");
    if (end == std::string::npos || end < start) end = out.rfind('\'');
    if (end == std::string::npos || end < start) end = out.size();
    out.replace(start, end - start, "?");
  }
  return out;
}

std::string formatStatementLog(std::string_view callSite, std::string_view error,
                               std::chrono::nanoseconds elapsed, std::optional<std::int64_t> rows,
                               std::string_view sql) {
  char ms[32];
  std::snprintf(ms, sizeof ms, "%.3fms", static_cast<double>(elapsed.count()) / 1e6);
  std::string out(callSite);
  out.append(" ").append(error).append(" [").append(ms).append("] [rows:");
  out.append(rows ? std::to_string(*rows) : std::string("-")).append("] ").append(oneLine(sql));
  return out;
}

Pool::Pool(std::unique_ptr<State> state) : state_(std::move(state)) {}

Pool::~Pool() = default;

Result<std::unique_ptr<Pool>> Pool::open(const ConnectOptions& options, const PoolLimits& limits,
                                         const Timeouts& timeouts) {
  auto state = std::make_unique<State>();
  state->options = options;
  state->limits = limits;
  state->timeouts = timeouts;
  const auto failed = [](const Error& err) {
    log::writeStdout(log::timestampPrefix(std::time(nullptr)) +
                     "failed to initialize database, got error " + err.text() + "\n");
    return err;
  };
  auto first = async::blocking([&] { return state->connect(); });
  if (!first) return failed(first.error());
  MYSQL* h = (*first)->handle();
  // The server's version first, then a ping: either failing means the server is not usable.
  if (mysql_get_server_version(h) == 0 || mysql_ping(h) != 0) {
    return failed(driverError(mysql_errno(h), mysql_sqlstate(h), mysql_error(h)));
  }
  state->open = 1;
  std::unique_ptr<Pool> pool(new Pool(std::move(state)));
  pool->state_->release(std::move(*first));
  return pool;
}

void Pool::forgetStatements() {
  std::deque<std::unique_ptr<Connection>> idle;
  {
    const std::lock_guard lock(state_->mu);
    idle.swap(state_->idle);
  }
  // Closing sends a message to the server: not under the lock.
  for (const auto& conn : idle)
    conn->forgetStatements();
  const std::lock_guard lock(state_->mu);
  for (auto& conn : idle)
    state_->idle.push_back(std::move(conn));
}

std::int64_t Pool::openConnections() const {
  std::lock_guard lock(state_->mu);
  return state_->open;
}

namespace {

Result<Outcome> runStatement(Pool::State& state, std::string_view sql,
                             const std::vector<Param>& params, const std::source_location& where) {
  // On a connection coroutine the statement runs right there with the non-blocking calls;
  // elsewhere (start-up, the blocking pool, tests) with the blocking ones.
  const bool onCoroutine = async::onConnectionCoroutine();
  const auto started = Clock::now();
  // A connection that sat idle may have been closed by the server meanwhile; when it fails
  // before the statement reached the execute step, the statement gets one fresh connection.
  // Once executed, a statement is never sent again: it may have taken effect.
  for (int attempt = 0;; ++attempt) {
    auto conn = onCoroutine ? state.acquireOnCoroutine() : state.acquire();
    if (!conn) {
      logStatement(where, conn.error(), Clock::now() - started, std::nullopt, sql);
      return conn.error();
    }
    (*conn)->executed = false;
    auto outcome = runOn(**conn, sql, params, onCoroutine);
    const bool retry =
        !outcome && (*conn)->broken && (*conn)->reused && !(*conn)->executed && attempt == 0;
    state.release(std::move(*conn));
    if (retry) continue;
    if (!outcome) logStatement(where, outcome.error(), Clock::now() - started, std::nullopt, sql);
    return outcome;
  }
}

}  // namespace

Result<std::vector<Row>> Pool::query(std::string_view sql, const std::vector<Param>& params,
                                     std::source_location where) {
  auto outcome = runStatement(*state_, sql, params, where);
  if (!outcome) return outcome.error();
  return std::move(outcome->rows);
}

Result<Row> Pool::first(std::string_view sql, const std::vector<Param>& params,
                        std::source_location where) {
  const auto started = Clock::now();
  auto outcome = runStatement(*state_, sql, params, where);
  if (!outcome) return outcome.error();
  if (outcome->rows.empty()) {
    logStatement(where, ErrRecordNotFound, Clock::now() - started, 0, sql);
    return ErrRecordNotFound;
  }
  return std::move(outcome->rows.front());
}

Result<ExecResult> Pool::exec(std::string_view sql, const std::vector<Param>& params,
                              std::source_location where) {
  auto outcome = runStatement(*state_, sql, params, where);
  if (!outcome) return outcome.error();
  return outcome->exec;
}

namespace {

Result<Outcome> runInTransaction(Connection& conn, bool onCoroutine, std::string_view sql,
                                 const std::vector<Param>& params,
                                 const std::source_location& where) {
  const auto started = Clock::now();
  conn.executed = false;
  auto outcome = runOn(conn, sql, params, onCoroutine);
  if (!outcome) logStatement(where, outcome.error(), Clock::now() - started, std::nullopt, sql);
  return outcome;
}

}  // namespace

Result<std::vector<Row>> Transaction::query(std::string_view sql, const std::vector<Param>& params,
                                            std::source_location where) {
  auto outcome = runInTransaction(*conn_, onCoroutine_, sql, params, where);
  if (!outcome) return outcome.error();
  return std::move(outcome->rows);
}

Result<Row> Transaction::first(std::string_view sql, const std::vector<Param>& params,
                               std::source_location where) {
  const auto started = Clock::now();
  auto outcome = runInTransaction(*conn_, onCoroutine_, sql, params, where);
  if (!outcome) return outcome.error();
  if (outcome->rows.empty()) {
    logStatement(where, ErrRecordNotFound, Clock::now() - started, 0, sql);
    return ErrRecordNotFound;
  }
  return std::move(outcome->rows.front());
}

Result<ExecResult> Transaction::exec(std::string_view sql, const std::vector<Param>& params,
                                     std::source_location where) {
  auto outcome = runInTransaction(*conn_, onCoroutine_, sql, params, where);
  if (!outcome) return outcome.error();
  return outcome->exec;
}

Status Pool::transact(const std::function<Status(Transaction&)>& body, std::source_location where) {
  const bool onCoroutine = async::onConnectionCoroutine();
  auto conn = onCoroutine ? state_->acquireOnCoroutine() : state_->acquire();
  if (!conn) {
    logStatement(where, conn.error(), Clock::duration::zero(), std::nullopt, "START TRANSACTION");
    return conn.error();
  }
  Transaction tx(**conn, onCoroutine);
  Status result = okStatus();
  if (auto begun = tx.exec("START TRANSACTION", {}, where); !begun) {
    result = begun.error();
  } else if (auto st = body(tx); !st) {
    result = st.error();
    if (!(*conn)->broken && !tx.exec("ROLLBACK", {}, where)) (*conn)->broken = true;
  } else if (auto committed = tx.exec("COMMIT", {}, where); !committed) {
    result = committed.error();
    // Whether the server committed is unknown; the connection goes rather than be reused in
    // a state nobody can name.
    (*conn)->broken = true;
  }
  state_->release(std::move(*conn));
  return result;
}

}  // namespace platform::mysql
