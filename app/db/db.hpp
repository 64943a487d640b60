#pragma once

#include <memory>

#include "app/config/config.hpp"
#include "platform/core/error.hpp"
#include "platform/mysql/pool.hpp"

namespace db {

/// Opens the connection pool on the configured database and applies its limits.
platform::Result<std::unique_ptr<platform::mysql::Pool>> newMySQLDB(
    const config::DatabaseConfig& cfg);

/// The server's one connection attempt at start: the pool, or null (with a log line) when the
/// database cannot be reached. Nothing retries later; every database step then fails.
std::unique_ptr<platform::mysql::Pool> Connect(const config::DatabaseConfig& cfg);

/// What every database operation reports when the process has no database handle.
inline const platform::Error ErrNoDatabase = platform::Error::make("no database connection");

}  // namespace db
