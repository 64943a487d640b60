#pragma once

#include <memory>

#include "app/config/config.hpp"
#include "platform/core/error.hpp"
#include "platform/mysql/pool.hpp"

namespace db {

/// Opens the connection pool on the configured database and applies its limits.
platform::Result<std::unique_ptr<platform::mysql::Pool>> newMySQLDB(
    const config::DatabaseConfig& cfg);

/// Makes the process's one connection attempt (first call only) and logs its outcome. Called
/// during process initialisation; later calls do nothing.
void Init(const config::DatabaseConfig& cfg);

/// The process-wide database handle, or null when the attempt at start failed. Set once during
/// initialisation and never replaced.
platform::mysql::Pool* DB();

/// What every database operation reports when the process has no database handle.
inline const platform::Error ErrNoDatabase = platform::Error::make("no database connection");

}  // namespace db
