#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/core/error.hpp"
#include "platform/core/time.hpp"

/// A pool of MySQL/MariaDB connections over Connector/C, and prepared statements on them.
/// On a connection coroutine a statement suspends only its own request while it waits for the
/// server (non-blocking client calls; opening a connection runs on a pool of threads that does
/// nothing else, and waiting for a free one suspends only the coroutine). Closing runs in place
/// with the blocking calls: a connection retired (broken, past its lifetime, beyond `maxIdle`)
/// and the statements of a full cache are closed by the thread handing them back, which sends
/// the server one packet each and waits for no answer. Off the coroutines (start-up, the mail
/// outbox's threads, tests) every call is the blocking one on the same connections. Values are
/// always bound parameters; statement texts never carry them.
namespace platform::mysql {

/// Where and as whom to connect. A TCP connection is always used, also for "localhost".
struct ConnectOptions {
  std::string host;
  std::int64_t port = 0;
  std::string user;
  std::string password;
  std::string database;
};

/// Pool bounds: at most `maxOpen` connections (0 or less: no limit), at most `maxIdle` kept idle
/// (0 or less: none), each retired after `maxLifetime` (0 or less: never).
struct PoolLimits {
  std::int64_t maxOpen = 100;
  std::int64_t maxIdle = 10;
  std::chrono::nanoseconds maxLifetime = std::chrono::hours(1);
};

/// Time limits for talking to the server, so a dead or stalled server never holds a request.
struct Timeouts {
  std::chrono::seconds connect{5};
  std::chrono::seconds readWrite{30};
  /// How long a statement waits for a free connection when `maxOpen` are busy.
  std::chrono::seconds acquire{30};
};

/// A bound statement parameter.
using Param =
    std::variant<std::nullptr_t, std::int64_t, std::uint64_t, bool, std::string, TimePoint>;

/// One result row; every column arrives as text (NULL as nullopt) and is converted on demand.
class Row final {
 public:
  explicit Row(std::vector<std::optional<std::string>> values) : values_(std::move(values)) {}

  [[nodiscard]] size_t size() const { return values_.size(); }
  [[nodiscard]] bool isNull(size_t i) const { return !values_.at(i).has_value(); }
  /// The column's text, or nullopt for NULL.
  [[nodiscard]] const std::optional<std::string>& text(size_t i) const { return values_.at(i); }
  /// The column's text, or "" for NULL.
  [[nodiscard]] std::string str(size_t i) const { return values_.at(i).value_or(""); }
  [[nodiscard]] std::uint64_t u64(size_t i) const;
  [[nodiscard]] std::int64_t i64(size_t i) const;
  [[nodiscard]] bool boolean(size_t i) const;
  /// A DATETIME/TIMESTAMP column read as local time; nullopt for NULL or an unreadable value.
  [[nodiscard]] std::optional<TimePoint> time(size_t i) const;

 private:
  std::vector<std::optional<std::string>> values_;
};

/// What a data-changing statement did.
struct ExecResult {
  /// Rows inserted or deleted, or matched by an UPDATE (also those whose values stayed the same).
  std::uint64_t affectedRows = 0;
  std::uint64_t insertId = 0;
};

/// The error of a lookup that found no row.
inline const Error ErrRecordNotFound = Error::make("record not found");

/// Wrapped by the error of a statement or commit the server refused with error 1213
/// (ER_LOCK_DEADLOCK): a deadlock on one server, a certification conflict on a multi-primary
/// cluster. The server has rolled the whole transaction back, so running it again is sound when
/// its statements decide from what they read (see `retryOnConflict`).
inline const Error ErrConflict = Error::make("write conflict");

class Connection;

/// The statements of one transaction: all run on the one connection the transaction holds.
class Transaction final {
 public:
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction() = default;

  /// As `Pool::query`, inside the transaction.
  Result<std::vector<Row>> query(std::string_view sql, const std::vector<Param>& params = {},
                                 std::source_location where = std::source_location::current());
  /// As `Pool::first`, inside the transaction.
  Result<Row> first(std::string_view sql, const std::vector<Param>& params = {},
                    std::source_location where = std::source_location::current());
  /// As `Pool::exec`, inside the transaction.
  Result<ExecResult> exec(std::string_view sql, const std::vector<Param>& params = {},
                          std::source_location where = std::source_location::current());

 private:
  friend class Pool;
  Transaction(Connection& conn, bool onCoroutine) : conn_(&conn), onCoroutine_(onCoroutine) {}
  Connection* conn_;
  bool onCoroutine_;
};

/// The connection pool. Safe for use by any number of threads.
class Pool final {
 public:
  /// Connects once (asking the server for its version, then pinging it) and keeps that
  /// connection in the pool; an error when the server cannot be reached or refuses.
  static Result<std::unique_ptr<Pool>> open(const ConnectOptions& options, const PoolLimits& limits,
                                            const Timeouts& timeouts = {});
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  /// Runs a SELECT and returns all its rows.
  Result<std::vector<Row>> query(std::string_view sql, const std::vector<Param>& params = {},
                                 std::source_location where = std::source_location::current());
  /// Runs a SELECT and returns its first row, or `ErrRecordNotFound`.
  Result<Row> first(std::string_view sql, const std::vector<Param>& params = {},
                    std::source_location where = std::source_location::current());
  /// Runs an INSERT, UPDATE, DELETE or DDL statement.
  Result<ExecResult> exec(std::string_view sql, const std::vector<Param>& params = {},
                          std::source_location where = std::source_location::current());

  /// Runs `body` inside one transaction on one connection: committed when `body` succeeds,
  /// rolled back when it returns an error (which is then returned). A connection whose
  /// rollback fails is dropped, so the server discards the transaction with it; no later
  /// statement ever sees its writes.
  Status transact(const std::function<Status(Transaction&)>& body,
                  std::source_location where = std::source_location::current());

  /// Closes the prepared statements of the idle connections, for statements that ran once (a
  /// start-up's): each holds some 16 KB of the client library's memory while it is kept.
  void forgetStatements();

  /// Connections open right now (in use or idle), for tests and diagnostics.
  [[nodiscard]] std::int64_t openConnections() const;

  /// The pool's internals, defined next to Connector/C.
  struct State;

 private:
  explicit Pool(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

/// A server error message without the values it quotes (a duplicate key, a value a column
/// refused): they are bound values, which never reach a log. Column and key names stay.
std::string redactServerMessage(std::string_view message);

/// The one-line statement log entry for a failed statement: call site, error text, elapsed
/// milliseconds, affected rows ("-" when unknown) and the statement with its placeholders.
std::string formatStatementLog(std::string_view callSite, std::string_view error,
                               std::chrono::nanoseconds elapsed, std::optional<std::int64_t> rows,
                               std::string_view sql);

}  // namespace platform::mysql
