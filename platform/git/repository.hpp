#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.hpp"

/// A read-only view of a git repository, just wide enough to derive a version from tags.
/// Hashes are SHA-1 values written as 40 lower-case hexadecimal digits.
namespace platform::git {

/// The sentinel wrapped by errors for a missing object, also one of the wrong type.
const platform::Error& errNotFound();

/// A loaded commit: its own hash and its first parent's hash, if it has parents.
struct Commit {
  std::string hash;
  std::optional<std::string> firstParent;
};

/// A tag reference: its full name ("refs/tags/...") and the hash it points at, unpeeled, so
/// an annotated tag gives the tag object's hash rather than its commit's.
struct TagRef {
  std::string name;
  std::string target;
};

/// An open repository; move-only, closed on destruction.
class Repository final {
 public:
  /// Opens the repository held by `dir` itself (its ".git" or a bare repository); parent
  /// directories are never searched, so a directory below a working tree does not open it.
  static platform::Result<Repository> open(const std::filesystem::path& dir);

  Repository(Repository&&) noexcept;
  Repository& operator=(Repository&&) noexcept;
  ~Repository();

  /// The commit hash HEAD resolves to; an error when HEAD names a branch without commits.
  [[nodiscard]] platform::Result<std::string> headHash() const;
  /// Loads the commit `hash`; an error wrapping `errNotFound()` when no object has that hash
  /// or the object is not a commit (an annotated tag is not followed to its commit).
  [[nodiscard]] platform::Result<Commit> lookupCommit(std::string_view hash) const;
  /// Every reference below "refs/tags/".
  [[nodiscard]] platform::Result<std::vector<TagRef>> tags() const;

 private:
  struct Impl;
  explicit Repository(std::unique_ptr<Impl> impl);

  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::git
