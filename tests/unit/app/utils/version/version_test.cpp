/*
 * Checks how version, commit and build date are worked out from build strings, from the git
 * repository in a directory, or from both. TestRepo writes real repositories into a TempDir
 * through libgit2, and infoFrom or GetInfo then reads them back from disk. The expected version is
 * the greatest lightweight tag whose first-parent history meets that of HEAD, or HEAD's
 * seven-digit short hash if there is none. The remaining tests cover the text and JSON forms and
 * the local time format. The working directory and TZ belong to the whole process, so the tests
 * that change them put them back.
 */
#include "app/utils/version/version.hpp"

#include <git2.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/json.hpp>

namespace version {
namespace {

namespace fs = std::filesystem;

constexpr std::time_t kNow = 1741944413;  // 2025-03-14T09:26:53Z

// Takes a libgit2 return code and turns anything but 0 into an exception, which fails the running
// test. The library's message is read at once, because a later call may replace it.
void check(int rc) {
  if (rc == 0) return;
  const git_error* e = git_error_last();
  throw std::runtime_error(e != nullptr && e->message != nullptr ? e->message : "libgit2 error");
}

// Owns the directory and deletes it with its contents. It cannot be copied, since two owners would
// both delete the same path.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "version_test_XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and afterwards
    // pattern holds the real path.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing if something cannot be deleted.
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Builds histories commit by commit; every commit has the same empty tree, so distinct
// messages keep their hashes apart.
class TestRepo {
 public:
  explicit TestRepo(const fs::path& dir) {
    // git_libgit2_init returns the number of initialisations so far, a positive number on success,
    // so only negative results may reach check as failures.
    check(git_libgit2_init() < 0 ? -1 : 0);
    check(git_repository_init(&repo_, dir.c_str(), 0));
    git_treebuilder* builder = nullptr;
    // Without a source tree the builder starts empty, and writing it stores the empty tree and
    // puts its id in tree_.
    check(git_treebuilder_new(&builder, repo_, nullptr));
    const int rc = git_treebuilder_write(&tree_, builder);
    git_treebuilder_free(builder);
    check(rc);
  }
  ~TestRepo() {
    // The repository has to be released while the library is still initialised. Shutdown then
    // undoes only this object's own init, because the library counts them.
    git_repository_free(repo_);
    git_libgit2_shutdown();
  }
  TestRepo(const TestRepo&) = delete;
  TestRepo& operator=(const TestRepo&) = delete;

  // Returns the full hash, which callers pass on as a parent or a tag target. The order of parents
  // matters: the first one continues the first-parent line that the version lookup follows.
  std::string commit(const std::string& message, const std::vector<std::string>& parents = {}) {
    git_signature* sig = nullptr;
    // The counter puts each commit one second after the one before, starting at 1700000001, so the
    // times do not depend on the real clock.
    check(git_signature_new(&sig, "Tester", "tester@example.com", 1700000000 + ++clock_, 0));
    git_tree* tree = nullptr;
    check(git_tree_lookup(&tree, repo_, &tree_));
    std::vector<git_commit*> loaded;
    for (const auto& p : parents) {
      git_oid oid = toOid(p);
      git_commit* c = nullptr;
      check(git_commit_lookup(&c, repo_, &oid));
      loaded.push_back(c);
    }
    // git_commit_create wants pointers to const, and a git_commit** does not convert to that. The
    // non-const originals are kept for freeing.
    std::vector<const git_commit*> parentPtrs(loaded.begin(), loaded.end());
    git_oid out;
    // The null after repo_ means that no reference is updated. A commit therefore moves neither
    // HEAD nor a branch, and becomes reachable only through setMain, detachHead, a tag or a child.
    // The result is checked after the cleanup, so a failure here does not leak the objects.
    const int rc = git_commit_create(&out, repo_, nullptr, sig, sig, nullptr, message.c_str(), tree,
                                     parentPtrs.size(), parentPtrs.data());
    for (git_commit* c : loaded)
      git_commit_free(c);
    git_tree_free(tree);
    git_signature_free(sig);
    check(rc);
    return toHex(out);
  }

  // Points branch "main" at `hash` and HEAD at "main".
  void setMain(const std::string& hash) {
    git_oid oid = toOid(hash);
    git_reference* ref = nullptr;
    // The 1 is the force flag: if main already exists, it is moved.
    check(git_reference_create(&ref, repo_, "refs/heads/main", &oid, 1, nullptr));
    git_reference_free(ref);
    check(git_repository_set_head(repo_, "refs/heads/main"));
  }

  void detachHead(const std::string& hash) {
    git_oid oid = toOid(hash);
    // HEAD now holds the commit itself, while main stays where it was.
    check(git_repository_set_head_detached(repo_, &oid));
  }

  // HEAD names a branch that has no commits yet.
  void makeHeadUnborn() { check(git_repository_set_head(repo_, "refs/heads/unborn")); }

  void tag(const std::string& name, const std::string& hash) {
    git_oid oid = toOid(hash);
    tagObject(name, &oid);
  }

  void tagTree(const std::string& name) { tagObject(name, &tree_); }

  // Creates a tag object of its own, so the reference leads to that object and not straight to the
  // commit. This is what sets it apart from the tags made by tag().
  void annotatedTag(const std::string& name, const std::string& hash) {
    git_oid oid = toOid(hash);
    git_object* target = nullptr;
    check(git_object_lookup(&target, repo_, &oid, GIT_OBJECT_COMMIT));
    git_signature* sig = nullptr;
    check(git_signature_new(&sig, "Tester", "tester@example.com", 1700000000 + ++clock_, 0));
    git_oid out;
    const int rc = git_tag_create(&out, repo_, name.c_str(), target, sig, "release", 0);
    git_signature_free(sig);
    git_object_free(target);
    check(rc);
  }

 private:
  static git_oid toOid(const std::string& hash) {
    git_oid oid;
    check(git_oid_fromstrn(&oid, hash.data(), hash.size()));
    return oid;
  }
  static std::string toHex(const git_oid& oid) {
    // One byte more than the hex digits, for the terminating null; a shorter buffer would cut the
    // hash.
    char buf[GIT_OID_HEXSZ + 1];
    git_oid_tostr(buf, sizeof buf, &oid);
    return buf;
  }

  void tagObject(const std::string& name, const git_oid* oid) {
    git_object* target = nullptr;
    // Accepts any object type, because the target is a commit for tag() and a tree for tagTree().
    check(git_object_lookup(&target, repo_, oid, GIT_OBJECT_ANY));
    git_oid out;
    const int rc = git_tag_create_lightweight(&out, repo_, name.c_str(), target, 0);
    git_object_free(target);
    check(rc);
  }

  git_repository* repo_ = nullptr;
  git_oid tree_{};
  int clock_ = 0;
};

// Empty build strings leave version and commit to git, and the fixed time makes the build date
// predictable.
Info gitOnly(const fs::path& dir) {
  return infoFrom(BuildStrings{}, dir, kNow);
}

// Restores the process's working directory when the test ends.
class WorkingDirGuard {
 public:
  WorkingDirGuard() : saved_(fs::current_path()) {}
  ~WorkingDirGuard() {
    std::error_code ec;
    fs::current_path(saved_, ec);
  }
  WorkingDirGuard(const WorkingDirGuard&) = delete;
  WorkingDirGuard& operator=(const WorkingDirGuard&) = delete;

 private:
  fs::path saved_;
};

TEST(VersionGitTest, GivesEmptyTextsWithoutAReadableHead) {
  struct Case {
    const char* name;
    std::function<fs::path(TestRepo&, const fs::path& root)> prepare;
  };
  const std::vector<Case> cases = {
      {"directory below a working tree, parents not searched",
       [](TestRepo& repo, const fs::path& root) {
         // The root itself has a readable HEAD, so a search through parent directories would give
         // at least a short hash instead of empty texts.
         repo.setMain(repo.commit("a"));
         repo.tag("v1", repo.commit("b"));
         fs::create_directory(root / "sub");
         return root / "sub";
       }},
      {"unborn HEAD in a repository with commits",
       [](TestRepo& repo, const fs::path& root) {
         const auto a = repo.commit("a");
         repo.setMain(a);
         repo.tag("v1", a);
         // The tag v1 still exists, but without a commit at HEAD neither a version nor a commit is
         // reported.
         repo.makeHeadUnborn();
         return root;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    TestRepo repo(dir.path());
    const Info info = gitOnly(c.prepare(repo, dir.path()));
    EXPECT_EQ(info.Version, "");
    EXPECT_EQ(info.Commit, "");
  }
}

TEST(VersionGitTest, NoRepositoryGivesEmptyVersionAndCurrentDate) {
  const TempDir dir;
  const Info info = gitOnly(dir.path());
  EXPECT_EQ(info.Version, "");
  EXPECT_EQ(info.Commit, "");
  EXPECT_EQ(info.BuildDate, rfc3339Local(kNow));
}

TEST(VersionGitTest, PicksGreatestTagMeetingHeadsFirstParentHistory) {
  struct Case {
    const char* name;
    // Builds the history, points HEAD somewhere and returns the expected version; an empty
    // result stands for HEAD's short hash.
    std::function<std::string(TestRepo&)> build;
  };
  const std::vector<Case> cases = {
      {"no tags",
       [](TestRepo& r) {
         r.setMain(r.commit("b", {r.commit("a")}));
         return "";
       }},
      {"only annotated tags",
       [](TestRepo& r) {
         const auto a = r.commit("a");
         const auto b = r.commit("b", {a});
         r.annotatedTag("v1", a);
         r.annotatedTag("v2", b);
         r.setMain(b);
         return "";
       }},
      {"annotated tag ignored beside a lightweight one",
       [](TestRepo& r) {
         const auto a = r.commit("a");
         // "zz" sorts after "v1", so it would win if annotated tags counted.
         r.annotatedTag("zz", a);
         r.tag("v1", a);
         r.setMain(a);
         return "v1";
       }},
      {"tag on a tree",
       [](TestRepo& r) {
         r.setMain(r.commit("a"));
         // This tag leads to no commit, so it has to be passed over without failing the lookup.
         r.tagTree("zz");
         return "";
       }},
      {"byte-wise order, not version order",
       [](TestRepo& r) {
         const auto a = r.commit("a");
         const auto b = r.commit("b", {a});
         // At the first differing character '9' is greater than '1', so "v1.9" beats "v1.10"
         // although it sits on the older commit.
         r.tag("v1.9", a);
         r.tag("v1.10", b);
         r.setMain(b);
         return "v1.9";
       }},
      {"tag on a later commit while HEAD is older",
       [](TestRepo& r) {
         const auto a = r.commit("a");
         const auto b = r.commit("b", {a});
         const auto c = r.commit("c", {b});
         r.tag("v1", a);
         r.tag("v2", c);
         r.setMain(c);
         // HEAD is at b. The tagged commit c has b as its first parent, so its history meets
         // HEAD's, and "v2" is greater than "v1".
         r.detachHead(b);
         return "v2";
       }},
      {"unmerged branch forked from HEAD's line",
       [](TestRepo& r) {
         const auto a = r.commit("a");
         // side was never merged, but its first parent a is also on HEAD's line, b to a, and that
         // is enough.
         const auto side = r.commit("side", {a});
         r.tag("zz", side);
         r.setMain(r.commit("b", {a}));
         return "zz";
       }},
      {"separate root reached only through HEAD's second parent",
       [](TestRepo& r) {
         const auto a = r.commit("a");
         const auto b = r.commit("b", {a});
         const auto root = r.commit("other root");
         const auto side = r.commit("side", {root});
         r.tag("v1", a);
         r.tag("zz-root", root);
         r.tag("zz-side", side);
         // HEAD's first-parent line is merge, b, a. The line side, root never touches it, so both
         // "zz" tags drop out although they sort higher.
         r.setMain(r.commit("merge", {b, side}));
         return "v1";
       }},
      {"tagged commit meeting HEAD's line only through its own second parent",
       [](TestRepo& r) {
         const auto a = r.commit("a");
         const auto root = r.commit("other root");
         // From the tagged commit the first-parent line goes to root only. Since a is its second
         // parent, the histories do not meet and the short hash is used.
         r.tag("zz", r.commit("merge into other", {root, a}));
         r.setMain(r.commit("b", {a}));
         return "";
       }},
      {"never meets HEAD's history",
       [](TestRepo& r) {
         r.tag("zz", r.commit("other root"));
         r.setMain(r.commit("a"));
         return "";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    TestRepo repo(dir.path());
    const std::string expected = c.build(repo);

    // Reads HEAD through a separate handle, so the expected hash does not come from the code under
    // test. Looking up "HEAD" by name follows a branch and works for a detached HEAD too.
    git_repository* raw = nullptr;
    check(git_repository_open(&raw, dir.path().c_str()));
    git_oid head;
    check(git_reference_name_to_id(&head, raw, "HEAD"));
    git_repository_free(raw);
    // git_oid_tostr_s returns a buffer that later calls reuse, so its text is copied at once.
    const std::string shortHash = std::string(git_oid_tostr_s(&head)).substr(0, 7);

    const Info info = gitOnly(dir.path());
    EXPECT_EQ(info.Version, expected.empty() ? shortHash : expected);
    EXPECT_EQ(info.Commit, shortHash);
  }
}

TEST(VersionGitTest, ReadsTheRepositoryAgainOnEveryCall) {
  const TempDir dir;
  TestRepo repo(dir.path());
  const auto a = repo.commit("a");
  repo.setMain(a);
  EXPECT_EQ(gitOnly(dir.path()).Version, a.substr(0, 7));
  repo.tag("v1", a);
  // Only the tag is new since the previous call; a remembered result would still be the short
  // hash.
  EXPECT_EQ(gitOnly(dir.path()).Version, "v1");
}

TEST(VersionBuildStringsTest, PlaceholderVersionsGiveWayToGit) {
  struct Case {
    const char* name;
    BuildStrings build;
    bool inRepository;
    std::string wantVersion;  // "<short>" stands for the short hash
    std::string wantCommit;
  };
  // The commit goes with the version. A placeholder version gives up its commit as well, so
  // "abc1234" is replaced by HEAD's hash, while a real version keeps its commit even when that is
  // empty. With no repository to ask, both given texts stay.
  const std::vector<Case> cases = {
      {"empty", {"", "abc1234", ""}, true, "v1", "<short>"},
      {"unknown", {"unknown", "abc1234", ""}, true, "v1", "<short>"},
      {"(devel)", {"(devel)", "", ""}, true, "v1", "<short>"},
      {"real version keeps an empty commit", {"v9.9", "", ""}, true, "v9.9", ""},
      {"real version keeps its commit", {"v9.9", "abc1234", ""}, true, "v9.9", "abc1234"},
      {"placeholder kept without a repository",
       {"unknown", "abc1234", ""},
       false,
       "unknown",
       "abc1234"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    std::string shortHash;
    // Declared after dir, so the repository is closed before its directory is deleted.
    std::optional<TestRepo> repo;
    if (c.inRepository) {
      repo.emplace(dir.path());
      const auto a = repo->commit("a");
      repo->tag("v1", a);
      repo->setMain(a);
      shortHash = a.substr(0, 7);
    }
    const Info info = infoFrom(c.build, dir.path(), kNow);
    EXPECT_EQ(info.Version, c.wantVersion);
    EXPECT_EQ(info.Commit, c.wantCommit == "<short>" ? shortHash : c.wantCommit);
  }
}

TEST(VersionBuildStringsTest, KeepsAGivenBuildDateWhateverItsForm) {
  const TempDir dir;
  // The given date is passed through without being parsed; only an empty one is replaced by the
  // current time.
  EXPECT_EQ(infoFrom({"v1", "", "last tuesday"}, dir.path(), kNow).BuildDate, "last tuesday");
  EXPECT_EQ(infoFrom({"v1", "", ""}, dir.path(), kNow).BuildDate, rfc3339Local(kNow));
}

TEST(VersionTextTest, FormatsThreeLabelledLines) {
  EXPECT_EQ(format({"v1.2", "abc1234", "2025-03-14T09:26:53Z"}),
            "Version: v1.2\nCommit: abc1234\nBuild Date: 2025-03-14T09:26:53Z\n");
  EXPECT_EQ(format({}), "Version: \nCommit: \nBuild Date: \n");
}

TEST(VersionTextTest, JsonHasEveryMemberInOrder) {
  // Comparing the serialized text checks the order of the members as well as their values.
  EXPECT_EQ(boost::json::serialize(toJson({"v1", "abc1234", "2025"})),
            R"({"version":"v1","commit":"abc1234","build_date":"2025"})");
  EXPECT_EQ(boost::json::serialize(toJson({})), R"({"version":"","commit":"","build_date":""})");
}

TEST(VersionTextTest, GetInfoReadsTheWorkingDirectory) {
  // Declared first and so destroyed last: the old working directory is restored after both
  // temporary ones have been removed.
  const WorkingDirGuard guard;
  const TempDir outside;
  fs::current_path(outside.path());
  // There is no repository here, so a non-empty version can only come from the build, and the git
  // result expected below could not be relied on.
  if (!GetInfo().Version.empty()) GTEST_SKIP() << "this build bakes in a version";

  const TempDir dir;
  TestRepo repo(dir.path());
  const auto a = repo.commit("a");
  repo.tag("v3", a);
  repo.setMain(a);
  fs::current_path(dir.path());
  const Info info = GetInfo();
  EXPECT_EQ(info.Version, "v3");
  EXPECT_EQ(info.Commit, a.substr(0, 7));
  const std::string text = String();
  // GetInfo takes no time argument, so the date itself is not compared, only its label and the
  // final newline.
  EXPECT_TRUE(text.starts_with("Version: v3\nCommit: " + a.substr(0, 7) + "\nBuild Date: "))
      << text;
  EXPECT_TRUE(text.ends_with("\n")) << text;
}

// Sets TZ for one test and restores the previous zone afterwards.
class VersionRfc3339Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ"); tz != nullptr) saved_ = tz;
  }
  void TearDown() override {
    // An empty optional means that TZ was not set at all, which is different from an empty value,
    // so it is removed again.
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  static void useZone(const char* tz) {
    setenv("TZ", tz, 1);
    // Makes the C library read TZ again; changing the variable alone may leave the old zone in
    // use.
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

TEST_F(VersionRfc3339Test, Rfc3339LocalWritesTheLocalOffset) {
  struct Case {
    const char* tz;
    const char* want;
  };
  // POSIX zone strings count hours west of UTC, so "-1:30" lies east: 09:26:53 becomes 10:56:53
  // with +01:30, and "3:30" gives 05:56:53 with -03:30. A zero offset is written as Z.
  const Case cases[] = {
      {"UTC", "2025-03-14T09:26:53Z"},
      {"<+0130>-1:30", "2025-03-14T10:56:53+01:30"},
      {"<-0330>3:30", "2025-03-14T05:56:53-03:30"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz);
    useZone(c.tz);
    EXPECT_EQ(rfc3339Local(kNow), c.want);
  }
}

}  // namespace
}  // namespace version
