// A server built on the HTTP framework and the MySQL pool alone, for testing the pool's limits
// with statements on connection coroutines:
//   GET /hold?s=N   runs SELECT SLEEP(N), holding a connection N seconds; answers "held"
//   GET /ask?tag=T  runs SELECT T; answers "T n", where n counts the /ask statements the
//                   connection served before this one (0 for the first; with one connection at
//                   most, the order in which the pool handed it out)
//   GET /open       the connections open now (in use or idle)
//   GET /transact?v=V&fail=F  one transaction inserting V and V-2 into pool_tx (v PRIMARY KEY),
//                   committed unless F is "body" (the body fails after the first insert) or
//                   "statement" (the second insert repeats V); answers "committed"
//   GET /put?v=V    inserts V into pool_tx outside any transaction; answers "put"
// A statement that fails answers 503 with the error text.
// Usage: pool_server <port> <max open> <acquire seconds>, with DB_HOST, DB_PORT, DB_USER,
// DB_PASSWORD and DB_NAME in the environment. Runs until killed.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/http/app.hpp"
#include "platform/mysql/pool.hpp"

namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: pool_server <port> <max open> <acquire seconds>\n", stderr);
    return 2;
  }
  const platform::mysql::ConnectOptions options{
      env("DB_HOST"), static_cast<std::int64_t>(std::stoll(env("DB_PORT"))), env("DB_USER"),
      env("DB_PASSWORD"), env("DB_NAME")};
  platform::mysql::PoolLimits limits;
  limits.maxOpen = std::stoll(argv[2]);
  limits.maxIdle = limits.maxOpen;
  platform::mysql::Timeouts timeouts;
  timeouts.acquire = std::chrono::seconds(std::stoll(argv[3]));
  auto opened = platform::mysql::Pool::open(options, limits, timeouts);
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().text().c_str());
    return 1;
  }
  const std::shared_ptr<platform::mysql::Pool> pool = std::move(*opened);

  platform::http::App app([](platform::http::Context& ctx, const platform::Error& err) {
    ctx.sendText(500, err.text());
    return platform::okStatus();
  });
  app.router().add(platform::http::Method::Get, "/hold", [pool](platform::http::Context& ctx) {
    const auto rows = pool->query(
        "SELECT SLEEP(?)", {static_cast<std::int64_t>(std::stoll(ctx.query("s").value_or("1")))});
    ctx.sendText(rows ? 200 : 503, rows ? "held" : rows.error().text());
    return platform::okStatus();
  });
  app.router().add(platform::http::Method::Get, "/ask", [pool](platform::http::Context& ctx) {
    const std::string tag = ctx.query("tag").value_or("");
    // A session variable of the connection counts what it served.
    const auto row = pool->first("SELECT ?, @served := COALESCE(@served, -1) + 1", {tag});
    if (!row) {
      ctx.sendText(503, row.error().text());
    } else {
      ctx.sendText(200, row->str(0) + " " + row->str(1));
    }
    return platform::okStatus();
  });
  app.router().add(platform::http::Method::Get, "/transact", [pool](platform::http::Context& ctx) {
    const std::string value = ctx.query("v").value_or("");
    const std::string fail = ctx.query("fail").value_or("");
    const auto st = pool->transact([&](platform::mysql::Transaction& tx) -> platform::Status {
      constexpr std::string_view kInsert = "INSERT INTO pool_tx (v) VALUES (?)";
      if (auto first = tx.exec(kInsert, {value}); !first) return first.error();
      if (fail == "body") return platform::Error::make("body refused");
      auto second = tx.exec(kInsert, {fail == "statement" ? value : value + "-2"});
      if (!second) return second.error();
      return platform::okStatus();
    });
    ctx.sendText(st ? 200 : 503, st ? "committed" : st.error().text());
    return platform::okStatus();
  });
  app.router().add(platform::http::Method::Get, "/put", [pool](platform::http::Context& ctx) {
    const auto put =
        pool->exec("INSERT INTO pool_tx (v) VALUES (?)", {ctx.query("v").value_or("")});
    ctx.sendText(put ? 200 : 503, put ? "put" : put.error().text());
    return platform::okStatus();
  });
  app.router().add(platform::http::Method::Get, "/open", [pool](platform::http::Context& ctx) {
    ctx.sendText(200, std::to_string(pool->openConnections()));
    return platform::okStatus();
  });
  const auto st = app.listen(std::string("127.0.0.1:") + argv[1]);
  if (!st) {
    std::fprintf(stderr, "%s\n", st.error().text().c_str());
    return 1;
  }
  return 0;
}
