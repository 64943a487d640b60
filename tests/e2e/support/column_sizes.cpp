// Prints the column sizes the translation jobs check proposals against, as the server reads them
// from the database's catalogue: one "<column> <characters>" line per column, in name order.
// Usage: column_sizes, with DB_HOST, DB_PORT, DB_USER, DB_PASSWORD and DB_NAME in the
// environment. Prints the error and exits 1 when the database cannot be read.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/service/translationJobsService/proposal_checks.hpp"
#include "platform/mysql/pool.hpp"

namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

int main() {
  const platform::mysql::ConnectOptions options{
      env("DB_HOST"), static_cast<std::int64_t>(std::atoll(env("DB_PORT").c_str())), env("DB_USER"),
      env("DB_PASSWORD"), env("DB_NAME")};
  auto pool = platform::mysql::Pool::open(options, platform::mysql::PoolLimits{});
  if (!pool) {
    std::fprintf(stderr, "%s\n", pool.error().text().c_str());
    return 1;
  }
  auto sizes = translationJobsService::readColumnSizes(**pool);
  if (!sizes) {
    std::fprintf(stderr, "%s\n", sizes.error().text().c_str());
    return 1;
  }
  for (const auto& [column, size] : *sizes) {
    std::printf("%s %zu\n", column.c_str(), size);
  }
  return 0;
}
