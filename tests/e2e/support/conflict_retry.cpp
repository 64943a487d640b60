// Two transactions that lock the same two rows in opposite order, so the server refuses one of
// them with a deadlock (error 1213), each run through retryOnConflict over Pool::transact:
//   table conflict_rows (id PRIMARY KEY, hits), rows 1 and 2 made at start with hits 0;
//   transaction A adds 1 to row 1, then to row 2; B adds 1 to row 2, then to row 1. On their first
//   run both wait until each holds its first row, so the second statements cross.
// Prints one line "A <runs> <outcome>" and "B <runs> <outcome>" (outcome "ok" or the error's
// text), then "rows <hits of 1> <hits of 2>". Exits 0 when both transactions committed.
// Usage: conflict_retry <attempts>, with DB_HOST, DB_PORT, DB_USER, DB_PASSWORD and DB_NAME in
// the environment.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <latch>
#include <memory>
#include <string>
#include <thread>

#include "platform/mysql/pool.hpp"
#include "platform/mysql/retry.hpp"

namespace {

using platform::mysql::Param;

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

struct Outcome {
  int runs = 0;
  std::string text;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: conflict_retry <attempts>\n", stderr);
    return 2;
  }
  const platform::mysql::ConnectOptions options{
      env("DB_HOST"), static_cast<std::int64_t>(std::stoll(env("DB_PORT"))), env("DB_USER"),
      env("DB_PASSWORD"), env("DB_NAME")};
  auto opened = platform::mysql::Pool::open(options, platform::mysql::PoolLimits{4, 4});
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().text().c_str());
    return 1;
  }
  const std::unique_ptr<platform::mysql::Pool> pool = std::move(*opened);
  for (const char* sql :
       {"CREATE TABLE IF NOT EXISTS conflict_rows (id INT NOT NULL, hits INT NOT NULL, "
        "PRIMARY KEY (id)) ENGINE=InnoDB",
        "DELETE FROM conflict_rows",
        "INSERT INTO conflict_rows (id, hits) VALUES (1, 0), (2, 0)"}) {
    if (auto done = pool->exec(sql); !done) {
      std::fprintf(stderr, "%s\n", done.error().text().c_str());
      return 1;
    }
  }

  platform::mysql::RetryPolicy policy;
  policy.attempts = std::stoi(argv[1]);
  std::latch bothHoldFirstRow(2);
  const auto run = [&](std::int64_t first, std::int64_t second, Outcome& outcome) {
    const platform::Status st = platform::mysql::retryOnConflict(
        [&] {
          const int attempt = ++outcome.runs;
          return pool->transact([&](platform::mysql::Transaction& tx) -> platform::Status {
            const char* const add = "UPDATE conflict_rows SET hits = hits + 1 WHERE id = ?";
            if (auto done = tx.exec(add, {Param{first}}); !done) return done.error();
            if (attempt == 1) {
              bothHoldFirstRow.arrive_and_wait();
              // The other transaction's second statement should wait before this one's comes.
              if (first == 2) std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            if (auto done = tx.exec(add, {Param{second}}); !done) return done.error();
            return platform::okStatus();
          });
        },
        policy);
    outcome.text = st ? "ok" : st.error().text();
  };
  Outcome a;
  Outcome b;
  std::thread ta(run, 1, 2, std::ref(a));
  std::thread tb(run, 2, 1, std::ref(b));
  ta.join();
  tb.join();

  auto rows = pool->query("SELECT hits FROM conflict_rows ORDER BY id");
  if (!rows || rows->size() != 2) {
    std::fputs("rows unreadable\n", stderr);
    return 1;
  }
  std::printf("A %d %s\nB %d %s\nrows %lld %lld\n", a.runs, a.text.c_str(), b.runs, b.text.c_str(),
              static_cast<long long>((*rows)[0].i64(0)), static_cast<long long>((*rows)[1].i64(0)));
  return a.text == "ok" && b.text == "ok" ? 0 : 1;
}
