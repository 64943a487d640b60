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

/// Gives every table the server owns its primary key where an older database lacks it (rows of a
/// multi-primary cluster are replicated by their key, and a table without one is refused or
/// slow there): `ALTER TABLE … ADD PRIMARY KEY`, or for the refresh tokens of an early version
/// the `id` column with it. Each statement either changes its table wholly or, when rows
/// collide on the key, not at all; that table is then named in the log and the others go on.
/// Tables that do not exist are left to their own start-up code. An error only when the catalogue
/// cannot be read.
platform::Status ensurePrimaryKeys(platform::mysql::Pool* db);

/// What every database operation reports when the process has no database handle.
inline const platform::Error ErrNoDatabase = platform::Error::make("no database connection");

/// A failed statement as the services report it: "database error: %w" around its error.
inline platform::Error databaseError(const platform::Error& cause) {
  return platform::Error::wrap("database error: %w", cause);
}

}  // namespace db
