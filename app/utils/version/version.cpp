/*
 * Works out which version, commit and build date to report. Strings baked in by the build come
 * first; when the version is only a placeholder, the git repository is searched for a tag whose
 * first-parent history joins that of HEAD. An empty date becomes the current local time. The text
 * and JSON forms only render a finished Info and do no lookups of their own.
 */
#include "app/utils/version/version.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include <boost/json.hpp>

#include "platform/git/repository.hpp"

#ifndef BREVANDO_BUILD_VERSION
#define BREVANDO_BUILD_VERSION ""
#endif
#ifndef BREVANDO_BUILD_COMMIT
#define BREVANDO_BUILD_COMMIT ""
#endif
#ifndef BREVANDO_BUILD_DATE
#define BREVANDO_BUILD_DATE ""
#endif

namespace version {
namespace {

constexpr std::size_t kShortHashLength = 7;
constexpr std::string_view kTagPrefix = "refs/tags/";

struct GitInfo {
  std::string Version;
  std::string Commit;
};

bool isPlaceholderVersion(std::string_view v) {
  return v.empty() || v == "unknown" || v == "(devel)";
}

// The hashes of `head` and its first-parent ancestors, up to the root or the first parent that
// cannot be loaded.
std::unordered_set<std::string> firstParentChain(const platform::git::Repository& repo,
                                                 const platform::git::Commit& head) {
  std::unordered_set<std::string> chain{head.hash};
  std::optional<std::string> next = head.firstParent;
  // The membership test ends the walk should a hash ever repeat.
  while (next && !chain.contains(*next)) {
    auto commit = repo.lookupCommit(*next);
    if (!commit) break;
    chain.insert(commit->hash);
    next = commit->firstParent;
  }
  return chain;
}

// True when the first-parent history of the commit at `hash`, itself included, reaches
// `ancestry`.
bool meets(const platform::git::Repository& repo, std::string hash,
           const std::unordered_set<std::string>& ancestry) {
  std::unordered_set<std::string> seen;
  for (;;) {
    if (ancestry.contains(hash)) return true;
    if (!seen.insert(hash).second) return false;
    auto commit = repo.lookupCommit(hash);
    if (!commit || !commit->firstParent) return false;
    hash = *commit->firstParent;
  }
}

GitInfo readGit(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  auto repo = platform::git::Repository::open(dir);
  if (!repo) return {};
  auto headHash = repo->headHash();
  if (!headHash) return {};
  const std::string shortHash = headHash->substr(0, kShortHashLength);
  // Without a usable tag the short hash serves as both version and commit.
  GitInfo untagged{shortHash, shortHash};

  auto head = repo->lookupCommit(*headHash);
  if (!head) return untagged;
  auto tags = repo->tags();
  if (!tags) return untagged;

  const auto ancestry = firstParentChain(*repo, *head);
  std::optional<std::string> best;
  for (const auto& tag : *tags) {
    // Only tags pointing straight at a commit count; annotated tag objects are not peeled.
    auto target = repo->lookupCommit(tag.target);
    if (!target) continue;
    // The tag need not be an ancestor of HEAD. With history A, B, HEAD and a tag on C whose first
    // parent is B, the walk goes from C to B, finds B in the chain, and the tag counts.
    if (!meets(*repo, target->hash, ancestry)) continue;
    // The cut goes by length alone, so names must come as full refs: refs/tags/v1.2.0 becomes
    // v1.2.0.
    std::string name = tag.name.substr(kTagPrefix.size());
    if (!best || name > *best) best = std::move(name);
  }
  if (!best) return untagged;
  return {*best, shortHash};
}

}  // namespace

Info infoFrom(const BuildStrings& build, const std::filesystem::path& dir, std::time_t now) {
  Info info{build.Version, build.Commit, build.BuildDate};
  if (isPlaceholderVersion(info.Version)) {
    GitInfo git = readGit(dir);
    // Version and commit are replaced as a pair so that both describe the same checkout. When git
    // yields nothing, both baked-in strings stay, even a placeholder such as "unknown".
    if (!git.Version.empty()) {
      info.Version = std::move(git.Version);
      info.Commit = std::move(git.Commit);
    }
  }
  if (info.BuildDate.empty()) info.BuildDate = rfc3339Local(now);
  return info;
}

Info GetInfo() {
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  // An empty path makes readGit return at once, which leaves the baked-in version and commit in
  // place.
  if (ec) cwd.clear();
  return infoFrom(BuildStrings{BREVANDO_BUILD_VERSION, BREVANDO_BUILD_COMMIT, BREVANDO_BUILD_DATE},
                  cwd, std::time(nullptr));
}

std::string format(const Info& info) {
  std::string out;
  out.append("Version: ").append(info.Version).append("\n");
  out.append("Commit: ").append(info.Commit).append("\n");
  out.append("Build Date: ").append(info.BuildDate).append("\n");
  return out;
}

std::string String() {
  return format(GetInfo());
}

boost::json::object toJson(const Info& info) {
  boost::json::object out;
  out["version"] = info.Version;
  out["commit"] = info.Commit;
  out["build_date"] = info.BuildDate;
  return out;
}

std::string rfc3339Local(std::time_t when) {
  std::tm tm{};
  localtime_r(&when, &tm);
  char buf[40];
  const int len = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900,
                                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out(buf, static_cast<std::size_t>(len));
  const long offset = tm.tm_gmtoff;
  if (offset == 0) return out + "Z";
  // The offset is in seconds east of UTC. The sign is printed apart from the digits, hence the
  // absolute value: -12600 gives 210 minutes, then -03:30.
  const long minutes = std::labs(offset) / 60;
  std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60,
                minutes % 60);
  return out + buf;
}

}  // namespace version
