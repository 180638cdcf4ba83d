// The program's safe defaults: what it leaves alone unless told otherwise,
// the file-system boundary, and what it could not look at.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "cli/process.h"
#include "cli/sample.h"
#include "support/fixture.h"

using clitest::Result;
using clitest::run_piped;
using clitest::still_empty;
using clitest::unjournaled;
using edtest::Paths;
using edtest::TempTree;

namespace {

// Returns the status from system() as it comes, so the callers compare it with 0 and nothing else.
int sh(const std::string &cmd) { return std::system(cmd.c_str()); }

}  // namespace

// A fresh git repository scanned and cleaned with --hidden keeps .git
// whole: git still knows it afterwards.
TEST(CliDefaults, GitRepositoryKeepsItsMetadata) {
    if (sh("git --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "git is not installed";
    TempTree t;
    ASSERT_EQ(sh("git init -q '" + t.path("repo") + "'"), 0);
    // These are the two directories the clean should remove: build/empty, and build, which holds
    // nothing else.
    t.dir("repo/build/empty");
    const Paths git_empty = still_empty(t.path("repo/.git"));
    // With no empty directory in .git, the comparison after the clean would prove nothing.
    ASSERT_FALSE(git_empty.empty()) << "a fresh repository has empty directories";

    // --hidden matters here: without it .git could be passed over just for being hidden.
    Result r = unjournaled(run_piped({{"clean", "--yes", "--hidden", t.path("repo")}, "", "", {}, {}}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find(".git"), std::string::npos) << r.out;
    EXPECT_TRUE(r.out.ends_with("Removed 2 of 2 directories and 0 of 0 files.\n")) << r.out;
    EXPECT_EQ(still_empty(t.path("repo/.git")), git_empty);
    EXPECT_EQ(sh("git -C '" + t.path("repo") + "' status >/dev/null 2>&1"), 0);
}

// Zero-byte files that mean something by existing are kept, with their
// directories; --no-default-excludes offers them, --exclude adds patterns.
TEST(CliDefaults, MeaningfulEmptyFilesStay) {
    TempTree t;
    for (const char *f :
         {"pkg/__init__.py", "pkg/sub/__init__.py", "pkg/py.typed", "types/index.d.ts", "stubs/__init__.pyi",
          "lib/pkg-1.0.dist-info/REQUESTED", "site/.nojekyll", "keepme/.gitkeep", "other/zero", "logs/2024/x.log"}) {
        t.file(f);
    }
    t.dir("cache/tmp");
    // Excluding cache/tmp also keeps cache, since it is then not empty. The value of --exclude is
    // given both as a separate argument and after "=".
    struct Case {
        std::vector<std::string> flags;
        Paths listed;  // relative, in removal order: files, then directories deepest first
    } cases[] = {
        {{"--hidden"}, {"logs/2024/x.log", "other/zero", "cache/tmp", "cache"}},
        {{"--hidden", "--exclude", "*.log", "--exclude=cache/tmp"}, {"other/zero"}},
        {{"--hidden", "--exclude", "cache"}, {"logs/2024/x.log", "other/zero"}},
        {{"--hidden", "--no-default-excludes"},
         {"keepme/.gitkeep", "lib/pkg-1.0.dist-info/REQUESTED", "logs/2024/x.log", "other/zero", "pkg/__init__.py",
          "pkg/py.typed", "pkg/sub/__init__.py", "site/.nojekyll", "stubs/__init__.pyi", "types/index.d.ts",
          "cache/tmp", "cache"}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"scan", "--paths"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        args.push_back(t.root());
        Result r = unjournaled(run_piped({args, "", "", {}, {}}));
        EXPECT_EQ(r.status, 0) << c.flags.back() << ": " << r.err;
        std::string want;
        // The expected text is built in the order of the list and compared unsorted, so the order
        // of the output is tested too.
        for (const std::string &p : c.listed) want += t.path(p) + "\n";
        EXPECT_EQ(r.out, want) << c.flags.back();
    }
    Result r = unjournaled(run_piped({{"clean", "--yes", t.root()}, "", "", {}, {}}));
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char *kept : {"pkg/__init__.py", "pkg/sub/__init__.py", "pkg/py.typed", "types/index.d.ts"}) {
        EXPECT_TRUE(t.exists(kept)) << kept;
    }
    // Whatever is still empty must match one of these patterns. other, logs and logs/2024 must
    // therefore be gone as well, once their files were removed.
    EXPECT_EQ(still_empty(t.root(), {"__init__.py*", "py.typed", "*.d.ts", ".gitkeep", ".nojekyll", "REQUESTED"}),
              Paths{});
}

// -x does not enter a file system mounted below the DIR.
TEST(CliDefaults, OneFileSystem) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    TempTree t;
    t.dir("mnt");
    t.dir("here/empty");
    const std::string mnt = t.path("mnt");
    clitest::Setup mounted;
    // The steps run in order and stop at the first that fails. The new mount namespace comes
    // first, and the private setting must precede the tmpfs, or the mount could spread back to the
    // system's own namespace. inner is created last so that it lies on the mounted file system.
    mounted.before_exec = [mnt] {
        return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=1m") == 0 && mkdir((mnt + "/inner").c_str(), 0755) == 0;
    };
    // This run without -x is the control: it shows that the mount is there and that inner is
    // offered when nothing forbids crossing.
    Result all = unjournaled(run_piped({{"scan", "--paths", t.root()}, "", "", {}, {}}, mounted));
    if (all.status == clitest::kSetupFailed) GTEST_SKIP() << "cannot mount a tmpfs in a private namespace here";
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_NE(all.out.find(mnt + "/inner\n"), std::string::npos) << all.out;
    for (const char *x : {"-x", "--one-file-system"}) {
        Result one = unjournaled(run_piped({{"scan", "--paths", x, t.root()}, "", "", {}, {}}, mounted));
        EXPECT_EQ(one.status, 0) << one.err;
        EXPECT_EQ(one.out.find(mnt + "/inner"), std::string::npos) << x << ":\n" << one.out;
        // The other finding must remain, so that a scan which found nothing at all does not pass.
        EXPECT_NE(one.out.find(t.path("here/empty") + "\n"), std::string::npos) << x << ":\n" << one.out;
    }
}

// A directory the user cannot read is named, and the exit status is 1;
// entries left out are counted.
TEST(CliDefaults, WhatCouldNotBeLookedAt) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
    TempTree t;
    // The other user has to pass through the root to reach anything below it.
    chmod(t.root().c_str(), 0755);
    t.dir("shut/inside");
    t.dir("open/empty");
    // Mode 0 does not stop root from reading, which is why the program has to run as another user.
    chmod(t.path("shut").c_str(), 0);
    // Removing open/empty needs write permission on open, so that user must own it.
    ASSERT_EQ(chown(t.path("open").c_str(), 65534, 65534), 0);
    const std::string state = t.dir("state");  // where nobody keeps the journal
    ASSERT_EQ(chown(state.c_str(), 65534, 65534), 0);
    clitest::Setup as_nobody;
    // The group is changed first, because after setuid the process no longer has the right to do
    // it.
    as_nobody.before_exec = [] { return setgid(65534) == 0 && setuid(65534) == 0; };
    for (const char *cmd : {"scan", "clean"}) {
        std::vector<std::string> args = {cmd, t.root()};
        // The options go in right after the command, giving clean --yes --no-journal and then the
        // DIR.
        if (args[0] == "clean") args.insert(args.begin() + 1, {"--yes", "--no-journal"});
        Result r = unjournaled(run_piped({args, "", "", {}, {}}, as_nobody));
        ASSERT_NE(r.status, clitest::kSetupFailed) << "cannot become nobody";
        if (r.status == clitest::kUnreachable) GTEST_SKIP() << "user nobody cannot run " EDCLEAN_CLI;
        EXPECT_EQ(r.status, 1) << cmd;
        EXPECT_NE(r.err.find("edclean: cannot read " + t.path("shut") + "\n"), std::string::npos) << r.err;
    }
    // The unreadable directory costs the exit status but does not stop the work: what could be
    // read was still cleaned.
    EXPECT_FALSE(t.exists("open/empty"));
    chmod(t.path("shut").c_str(), 0755);
    EXPECT_TRUE(t.exists("shut/inside"));

    // The bytes 0xff and 0xfe occur in no valid UTF-8, so this entry cannot be listed. It is
    // counted in a warning, and the status stays 0.
    t.file("names/\xff\xfe");
    t.dir("names/empty");
    Result r = unjournaled(run_piped({{"scan", t.path("names")}, "", "", {}, {}}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "edclean: warning: 1 entry left out (a path too long, or a name that is not valid UTF-8)\n");
}
