#include "app/db/db.hpp"

#include <mutex>

#include "platform/log/log.hpp"

namespace db {
namespace {

std::unique_ptr<platform::mysql::Pool>& handle() {
  static std::unique_ptr<platform::mysql::Pool> pool;
  return pool;
}

}  // namespace

platform::Result<std::unique_ptr<platform::mysql::Pool>> newMySQLDB(
    const config::DatabaseConfig& cfg) {
  // The account parts go to the client one by one rather than as one connection string, so a
  // password holding ':', '@' or '/' reaches the server as written.
  platform::mysql::ConnectOptions options{cfg.Host, cfg.Port, cfg.User, cfg.Password, cfg.Name};
  platform::mysql::PoolLimits limits{cfg.MaxOpenConns, cfg.MaxIdleConns, cfg.ConnMaxLifetime};
  auto pool = platform::mysql::Pool::open(options, limits);
  if (!pool) return platform::Error::wrap("failed to connect to database: %w", pool.error());
  platform::log::print("✓ Database connection established successfully");
  return std::move(*pool);
}

void Init(const config::DatabaseConfig& cfg) {
  static std::once_flag once;
  std::call_once(once, [&] {
    auto pool = newMySQLDB(cfg);
    if (!pool) {
      platform::log::error("⚠️ No connection to database was possible to establish",
                           {{"error", pool.error().text()}});
      return;
    }
    handle() = std::move(*pool);
  });
}

platform::mysql::Pool* DB() {
  return handle().get();
}

}  // namespace db
