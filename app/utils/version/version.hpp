#pragma once

#include <ctime>
#include <filesystem>
#include <string>

#include <boost/json/fwd.hpp>

/// Which build of the server is running: baked-in strings, completed from the git repository
/// in the working directory and the current time when the build left them unset.
namespace version {

/// The running build's version name, commit and build date.
struct Info {
  std::string Version;
  std::string Commit;
  std::string BuildDate;
};

/// The strings the build baked in; each is empty when the build did not set it.
struct BuildStrings {
  std::string Version;
  std::string Commit;
  std::string BuildDate;
};

/// The version information of this build, read afresh on every call from the baked-in strings,
/// the git repository in the current working directory and the clock. Never fails.
Info GetInfo();

/// The text printed by the `version` command-line option: three labelled lines.
std::string String();

/// `info` as the JSON object {"version", "commit", "build_date"}, every member present.
boost::json::object toJson(const Info& info);

/// `GetInfo` with its inputs given: a build version that is empty, "unknown" or "(devel)"
/// gives way to the tag and commit found in the repository at `dir` (when that yields a
/// version), and an empty build date becomes `now`.
Info infoFrom(const BuildStrings& build, const std::filesystem::path& dir, std::time_t now);

/// The three labelled lines of `String` for `info`.
std::string format(const Info& info);

/// `when` as RFC 3339 with whole seconds in the local time zone, such as
/// "2025-03-14T09:26:53+01:00", with "Z" in place of a zero offset.
std::string rfc3339Local(std::time_t when);

}  // namespace version
