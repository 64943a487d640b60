#include "app/db/db.hpp"

#include "platform/log/log.hpp"

namespace db {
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

std::unique_ptr<platform::mysql::Pool> Connect(const config::DatabaseConfig& cfg) {
  auto pool = newMySQLDB(cfg);
  if (!pool) {
    platform::log::error("⚠️ No connection to database was possible to establish",
                         {{"error", pool.error().text()}});
    return nullptr;
  }
  return std::move(*pool);
}

}  // namespace db
