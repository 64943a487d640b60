// The database's own rate for the point selects one request of a scenario makes: the bound the
// server's figure is compared with. One thread per connection, each preparing the statements once
// and then executing them back to back, as a server that keeps its prepared statements would.
//
//   db_point_select <host> <port> <user> <password file> <database> <statement file>
//                   <connections> <seconds> [<database server pid>]
//
// The statement file holds one statement per line, `<parameters><TAB><sql>`; the parameters are
// space-separated: `b1` (a boolean, sent as TINY like the server's), `u42` (an unsigned constant),
// `r1:10000` (an unsigned that steps through the range, one step per request, each connection
// starting at its own place), or `-` for none. One request is the statements of the file in order;
// its latency runs from the first execute to the last fetched row. Prints one JSON line: requests,
// seconds, requests/s, p50, p99 and max latency in milliseconds, errors; and, over the same
// window (connecting and preparing left out), the database server's CPU seconds (read from /proc
// when its pid is given) and the change of its statement and connection counters.

#include <mysql.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

/// Where and as whom to connect, and what to run.
struct Options {
  std::string host;
  unsigned port = 0;
  std::string user;
  std::string password;
  std::string database;
  int connections = 1;
  double seconds = 1;
};

/// One bound parameter of a statement.
struct ParamPlan {
  enum class Kind { Bool, Constant, Range } kind = Kind::Constant;
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};

/// One statement of the request, with the way its parameters are chosen.
struct StatementPlan {
  std::vector<ParamPlan> params;
  std::string sql;
};

/// What one connection measured.
struct ThreadResult {
  std::vector<std::uint32_t> latenciesUs;
  std::uint64_t errors = 0;
  std::string firstError;
};

// Result columns are read into buffers of this size; a longer value is truncated on our side
// only, the server has done the same work for it.
constexpr unsigned long kColumnBuffer = 16384;

[[noreturn]] void fail(const std::string& why) {
  std::cerr << "db_point_select: " << why << "\n";
  std::exit(1);
}

std::string readFirstLine(const std::string& path) {
  std::ifstream in(path);
  if (!in) fail("cannot read " + path);
  std::string line;
  std::getline(in, line);
  return line;
}

ParamPlan parseParam(const std::string& token) {
  ParamPlan p;
  if (token.size() < 2) fail("bad parameter '" + token + "'");
  const std::string rest = token.substr(1);
  switch (token[0]) {
    case 'b':
      p.kind = ParamPlan::Kind::Bool;
      p.first = std::stoull(rest);
      break;
    case 'u':
      p.kind = ParamPlan::Kind::Constant;
      p.first = std::stoull(rest);
      break;
    case 'r': {
      const size_t colon = rest.find(':');
      if (colon == std::string::npos) fail("bad range '" + token + "'");
      p.kind = ParamPlan::Kind::Range;
      p.first = std::stoull(rest.substr(0, colon));
      p.last = std::stoull(rest.substr(colon + 1));
      if (p.last < p.first) fail("empty range '" + token + "'");
      break;
    }
    default:
      fail("bad parameter '" + token + "'");
  }
  return p;
}

std::vector<StatementPlan> readStatements(const std::string& path) {
  std::ifstream in(path);
  if (!in) fail("cannot read " + path);
  std::vector<StatementPlan> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) fail("statement line without a tab: " + line);
    StatementPlan s;
    s.sql = line.substr(tab + 1);
    std::istringstream tokens(line.substr(0, tab));
    std::string token;
    while (tokens >> token) {
      if (token != "-") s.params.push_back(parseParam(token));
    }
    out.push_back(std::move(s));
  }
  if (out.empty()) fail("no statements in " + path);
  return out;
}

/// A prepared statement with its parameter and result buffers, bound once.
class Prepared final {
 public:
  Prepared(MYSQL* db, const StatementPlan& plan) : plan_(plan), stmt_(mysql_stmt_init(db)) {
    if (stmt_ == nullptr) fail("mysql_stmt_init failed");
    if (mysql_stmt_prepare(stmt_, plan.sql.data(), plan.sql.size()) != 0) {
      fail(std::string("prepare failed: ") + mysql_stmt_error(stmt_) + " for " + plan.sql);
    }
    if (mysql_stmt_param_count(stmt_) != plan.params.size()) {
      fail("parameter count differs from the placeholders of " + plan.sql);
    }
    paramValues_.resize(plan.params.size());
    paramBinds_.resize(plan.params.size());
    for (size_t i = 0; i < plan.params.size(); ++i) {
      MYSQL_BIND& b = paramBinds_[i];
      b.buffer = &paramValues_[i];
      b.is_unsigned = 1;
      b.buffer_type =
          plan.params[i].kind == ParamPlan::Kind::Bool ? MYSQL_TYPE_TINY : MYSQL_TYPE_LONGLONG;
    }
    const unsigned columns = mysql_stmt_field_count(stmt_);
    buffers_.assign(static_cast<size_t>(columns) * kColumnBuffer, '\0');
    lengths_.resize(columns);
    nulls_.resize(columns);
    resultBinds_.resize(columns);
    for (unsigned i = 0; i < columns; ++i) {
      MYSQL_BIND& b = resultBinds_[i];
      b.buffer_type = MYSQL_TYPE_STRING;
      b.buffer = buffers_.data() + static_cast<size_t>(i) * kColumnBuffer;
      b.buffer_length = kColumnBuffer;
      b.length = &lengths_[i];
      b.is_null = &nulls_[i];
    }
  }
  ~Prepared() { mysql_stmt_close(stmt_); }
  Prepared(const Prepared&) = delete;
  Prepared& operator=(const Prepared&) = delete;

  /// Executes with the parameters of request number `step` and reads every row; false and the
  /// error text on failure.
  bool run(std::uint64_t step, std::string& error) {
    for (size_t i = 0; i < plan_.params.size(); ++i) {
      const ParamPlan& p = plan_.params[i];
      std::uint64_t v = p.first;
      if (p.kind == ParamPlan::Kind::Range) v = p.first + step % (p.last - p.first + 1);
      paramValues_[i] = v;
    }
    if ((!paramBinds_.empty() && mysql_stmt_bind_param(stmt_, paramBinds_.data()) != 0) ||
        mysql_stmt_execute(stmt_) != 0 ||
        (!resultBinds_.empty() && mysql_stmt_bind_result(stmt_, resultBinds_.data()) != 0)) {
      error = mysql_stmt_error(stmt_);
      return false;
    }
    int rc = 0;
    while ((rc = mysql_stmt_fetch(stmt_)) == 0 || rc == MYSQL_DATA_TRUNCATED) {
    }
    const bool ok = rc == MYSQL_NO_DATA;
    if (!ok) error = mysql_stmt_error(stmt_);
    mysql_stmt_free_result(stmt_);
    return ok;
  }

 private:
  const StatementPlan& plan_;
  MYSQL_STMT* stmt_;
  // Little-endian machines read the low byte of the 64-bit word for a TINY parameter.
  std::vector<std::uint64_t> paramValues_;
  std::vector<MYSQL_BIND> paramBinds_;
  std::vector<char> buffers_;
  std::vector<unsigned long> lengths_;
  std::vector<my_bool> nulls_;
  std::vector<MYSQL_BIND> resultBinds_;
};

MYSQL* connect(const Options& o) {
  MYSQL* db = mysql_init(nullptr);
  if (db == nullptr) fail("mysql_init failed");
  const unsigned int timeout = 10;
  mysql_options(db, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  const unsigned int protocol = MYSQL_PROTOCOL_TCP;
  mysql_options(db, MYSQL_OPT_PROTOCOL, &protocol);
  if (mysql_real_connect(db, o.host.c_str(), o.user.c_str(), o.password.c_str(), o.database.c_str(),
                         o.port, nullptr, 0) == nullptr) {
    fail(std::string("connect failed: ") + mysql_error(db));
  }
  return db;
}

// The counters whose change per request shows the round trips a request costs the database.
constexpr const char* kCounterQuery =
    "SHOW GLOBAL STATUS WHERE Variable_name IN ('Com_stmt_execute', 'Com_stmt_prepare', "
    "'Com_stmt_close', 'Com_stmt_reset', 'Com_admin_commands', 'Com_set_option', 'Com_select', "
    "'Connections')";

std::vector<std::pair<std::string, long long>> readCounters(MYSQL* db) {
  if (mysql_query(db, kCounterQuery) != 0) fail(std::string("counters: ") + mysql_error(db));
  MYSQL_RES* res = mysql_store_result(db);
  if (res == nullptr) fail(std::string("counters: ") + mysql_error(db));
  std::vector<std::pair<std::string, long long>> out;
  while (MYSQL_ROW row = mysql_fetch_row(res))
    out.emplace_back(row[0], std::atoll(row[1]));
  mysql_free_result(res);
  return out;
}

/// User plus system CPU seconds of process `pid` (all its threads), or 0 without a pid.
double cpuSeconds(long pid) {
  if (pid <= 0) return 0;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name may hold spaces; the fields after it start behind the last ')'.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stod(field);
    if (i == 15) break;
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double percentileMs(const std::vector<std::uint32_t>& sorted, double p) {
  if (sorted.empty()) return 0;
  const auto rank = static_cast<size_t>(p / 100.0 * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(rank, sorted.size() - 1)] / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 9 && argc != 10) {
    std::cerr << "usage: db_point_select <host> <port> <user> <password file> <database> "
                 "<statement file> <connections> <seconds> [<database server pid>]\n";
    return 2;
  }
  Options o;
  o.host = argv[1];
  o.port = static_cast<unsigned>(std::stoul(argv[2]));
  o.user = argv[3];
  o.password = readFirstLine(argv[4]);
  o.database = argv[5];
  const std::vector<StatementPlan> statements = readStatements(argv[6]);
  o.connections = std::stoi(argv[7]);
  o.seconds = std::stod(argv[8]);
  const long dbPid = argc == 10 ? std::stol(argv[9]) : 0;
  if (o.connections < 1 || o.seconds <= 0) fail("connections and seconds must be positive");
  if (mysql_library_init(0, nullptr, nullptr) != 0) fail("mysql_library_init failed");

  // Every connection is open and prepared before the clock starts, so the figure holds only
  // executes, as the server's steady state does.
  std::barrier ready(o.connections + 1);
  std::atomic<bool> stop{false};
  std::vector<ThreadResult> results(static_cast<size_t>(o.connections));
  std::vector<std::thread> threads;
  threads.reserve(results.size());
  for (int t = 0; t < o.connections; ++t) {
    threads.emplace_back([&, t] {
      mysql_thread_init();
      MYSQL* db = connect(o);
      std::vector<std::unique_ptr<Prepared>> prepared;
      for (const auto& s : statements)
        prepared.push_back(std::make_unique<Prepared>(db, s));
      ThreadResult& r = results[static_cast<size_t>(t)];
      r.latenciesUs.reserve(1 << 16);
      // Connections start far apart in the ranges, as many clients reading different rows would.
      std::uint64_t step = static_cast<std::uint64_t>(t) * 7919;
      std::string error;
      ready.arrive_and_wait();
      while (!stop.load(std::memory_order_relaxed)) {
        const auto begin = Clock::now();
        bool ok = true;
        for (auto& p : prepared) {
          if (!p->run(step, error)) {
            ok = false;
            break;
          }
        }
        ++step;
        if (!ok) {
          if (r.errors++ == 0) r.firstError = error;
          continue;
        }
        const auto us =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - begin).count();
        r.latenciesUs.push_back(static_cast<std::uint32_t>(us));
      }
      prepared.clear();
      mysql_close(db);
      mysql_thread_end();
    });
  }
  MYSQL* observer = connect(o);
  const auto countersBefore = readCounters(observer);
  const double cpuBefore = cpuSeconds(dbPid);
  ready.arrive_and_wait();
  const auto started = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
  stop.store(true);
  const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
  const double dbCpu = cpuSeconds(dbPid) - cpuBefore;
  const auto countersAfter = readCounters(observer);
  mysql_close(observer);
  for (auto& th : threads)
    th.join();

  std::vector<std::uint32_t> all;
  std::uint64_t errors = 0;
  std::string firstError;
  for (auto& r : results) {
    all.insert(all.end(), r.latenciesUs.begin(), r.latenciesUs.end());
    errors += r.errors;
    if (firstError.empty()) firstError = r.firstError;
  }
  std::sort(all.begin(), all.end());
  if (!firstError.empty()) std::cerr << "db_point_select: first error: " << firstError << "\n";
  std::string counters;
  for (const auto& [name, after] : countersAfter) {
    long long before = 0;
    for (const auto& [n, v] : countersBefore) {
      if (n == name) before = v;
    }
    counters += (counters.empty() ? "\"" : ", \"") + name + "\": " + std::to_string(after - before);
  }
  std::printf(
      "{\"requests\": %zu, \"seconds\": %.3f, \"rps\": %.1f, \"p50_ms\": %.3f, \"p99_ms\": %.3f, "
      "\"max_ms\": %.3f, \"errors\": %llu, \"db_cpu_s\": %.3f, \"counters\": {%s}}\n",
      all.size(), elapsed, static_cast<double>(all.size()) / elapsed, percentileMs(all, 50),
      percentileMs(all, 99), all.empty() ? 0.0 : all.back() / 1000.0,
      static_cast<unsigned long long>(errors), dbCpu, counters.c_str());
  mysql_library_end();
  return 0;
}
