/*
 * Reads the head, single commits and tags of a git repository through libgit2. Opening initialises
 * the library and stores the repository handle in an Impl, which the other methods then use.
 * Objects that libgit2 hands out as raw pointers move into unique_ptrs with the matching free
 * function once the call has succeeded, so every later return releases them. Most failures carry
 * libgit2's last message; a missing commit wraps the shared errNotFound value instead.
 */
#include "platform/git/repository.hpp"

#include <git2.h>

#include <array>
#include <utility>

namespace platform::git {
namespace {

// libgit2 keeps global state that must exist before any call; it is never shut down because
// other threads may still hold repositories while the process exits.
void ensureInitialised() {
  // A function-local static is initialised once, even when several threads arrive together.
  static const int initialised = git_libgit2_init();
  (void)initialised;
}

platform::Error lastError(std::string_view what) {
  // Call this right after the failing call: a later libgit2 call on the thread may replace the
  // message.
  const git_error* e = git_error_last();
  std::string text = "git: ";
  text.append(what);
  if (e != nullptr && e->message != nullptr) text.append(": ").append(e->message);
  return platform::Error::make(std::move(text));
}

std::string toHex(const git_oid* oid) {
  std::array<char, GIT_OID_HEXSZ + 1> buf{};
  git_oid_tostr(buf.data(), buf.size(), oid);
  return {buf.data()};
}

// Taking the free function as a template argument keeps the deleter stateless, so no function
// pointer is stored beside the object.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using RepoPtr = std::unique_ptr<git_repository, Deleter<git_repository, git_repository_free>>;
using CommitPtr = std::unique_ptr<git_commit, Deleter<git_commit, git_commit_free>>;
using RefPtr = std::unique_ptr<git_reference, Deleter<git_reference, git_reference_free>>;
using RefIterPtr = std::unique_ptr<git_reference_iterator,
                                   Deleter<git_reference_iterator, git_reference_iterator_free>>;

constexpr std::string_view kTagPrefix = "refs/tags/";

}  // namespace

const platform::Error& errNotFound() {
  static const platform::Error e = platform::Error::make("object not found");
  return e;
}

struct Repository::Impl {
  RepoPtr repo;
};

Repository::Repository(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The moves and the destructor are defaulted here, below Impl, because destroying a
// unique_ptr<Impl> needs the complete type.
Repository::Repository(Repository&&) noexcept = default;
Repository& Repository::operator=(Repository&&) noexcept = default;
Repository::~Repository() = default;

platform::Result<Repository> Repository::open(const std::filesystem::path& dir) {
  ensureInitialised();
  git_repository* raw = nullptr;
  // NO_SEARCH makes libgit2 try only the given directory instead of walking up to a parent's
  // repository.
  if (git_repository_open_ext(&raw, dir.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0) {
    return lastError("open " + dir.string());
  }
  auto impl = std::make_unique<Impl>();
  impl->repo.reset(raw);
  return Repository(std::move(impl));
}

platform::Result<std::string> Repository::headHash() const {
  git_oid oid;
  // Follows HEAD through its branch to an id, so it fails while that branch has no commit yet.
  if (git_reference_name_to_id(&oid, impl_->repo.get(), "HEAD") != 0) {
    return lastError("resolve HEAD");
  }
  return toHex(&oid);
}

platform::Result<Commit> Repository::lookupCommit(std::string_view hash) const {
  git_oid oid;
  // The length test is needed because git_oid_fromstrn accepts a short prefix such as "abc123" and
  // fills the rest with zeros.
  if (hash.size() != GIT_OID_HEXSZ || git_oid_fromstrn(&oid, hash.data(), hash.size()) != 0) {
    return platform::Error::make("git: invalid hash \"" + std::string(hash) + "\"");
  }
  git_commit* raw = nullptr;
  // A typed lookup refuses objects of another type instead of peeling them, which keeps an
  // annotated tag from standing in for its commit.
  const int rc = git_commit_lookup(&raw, impl_->repo.get(), &oid);
  if (rc == GIT_ENOTFOUND) {
    return platform::Error::wrap("git: commit " + std::string(hash) + ": %w", errNotFound());
  }
  if (rc != 0) return lastError("load commit " + std::string(hash));
  const CommitPtr commit(raw);
  // The hash is written out anew from the id, so it is lower-case even if the caller's was not.
  Commit out{toHex(git_commit_id(commit.get())), std::nullopt};
  // A root commit has no parent 0 and leaves firstParent empty; further parents of a merge are
  // ignored.
  if (const git_oid* parent = git_commit_parent_id(commit.get(), 0); parent != nullptr) {
    out.firstParent = toHex(parent);
  }
  return out;
}

platform::Result<std::vector<TagRef>> Repository::tags() const {
  git_reference_iterator* rawIter = nullptr;
  // Filtering by prefix rather than a glob keeps nested names such as "refs/tags/a/b".
  if (git_reference_iterator_new(&rawIter, impl_->repo.get()) != 0) {
    return lastError("list references");
  }
  const RefIterPtr iter(rawIter);
  std::vector<TagRef> out;
  for (;;) {
    git_reference* rawRef = nullptr;
    const int rc = git_reference_next(&rawRef, iter.get());
    if (rc == GIT_ITEROVER) break;
    if (rc != 0) return lastError("list references");
    const RefPtr ref(rawRef);
    const std::string_view name = git_reference_name(ref.get());
    if (!name.starts_with(kTagPrefix)) continue;
    // Declared outside the branch because target may point into it until the id has been read.
    RefPtr direct;
    const git_reference* target = ref.get();
    if (git_reference_type(ref.get()) == GIT_REFERENCE_SYMBOLIC) {
      git_reference* rawDirect = nullptr;
      if (git_reference_resolve(&rawDirect, ref.get()) != 0) continue;  // dangling: no target
      direct.reset(rawDirect);
      target = direct.get();
    }
    // For an annotated tag this is the id of the tag object, not of its commit, and lookupCommit
    // refuses such an id.
    const git_oid* oid = git_reference_target(target);
    if (oid == nullptr) continue;
    out.push_back(TagRef{std::string(name), toHex(oid)});
  }
  return out;
}

}  // namespace platform::git
