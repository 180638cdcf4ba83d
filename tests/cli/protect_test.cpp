// What the program leaves alone because software needs it: a sample home
// with repositories, managed trees, mail, sync and backup layouts, cleaned
// in one go; system areas; DIRs inside DIRs; its own journal; rounds that
// end while others keep creating; homes whoever runs it.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "cli/process.h"
#include "cli/sample.h"
#include "support/fixture.h"
#include "support/mount_ns.h"

using clitest::Call;
using clitest::occurrences;
using clitest::Result;
using clitest::run_piped;
using clitest::unjournaled;
using edtest::Paths;
using edtest::TempTree;

namespace {

int sh(const std::string &cmd) { return std::system(cmd.c_str()); }

bool have_git() { return sh("git --version >/dev/null 2>&1") == 0; }

const char *const kGit = "git -c user.name=t -c user.email=t@example.org -c init.defaultBranch=main";

// Lines of --paths output, sorted.
Paths lines_of(const std::string &out) {
    Paths p;
    for (size_t b = 0, e; (e = out.find('\n', b)) != std::string::npos; b = e + 1) p.push_back(out.substr(b, e - b));
    return edtest::sorted(p);
}

struct KeptCase {
    const char *rel;     // below the home
    const char *reason;  // as --show-protected gives it; nullptr: not listed at all (the walk left it out)
};

// A developer's home: what must stay, with the reason that keeps it.
const KeptCase kKept[] = {
    {"proj/src/empty_module.py", "tracked by git"},
    {"proj/src", "holds an entry left alone"},
    {"proj/tests/conftest.py", "tracked by git"},
    {"proj/requirements-dev.txt", "tracked by git"},
    {"proj/node_modules/left-pad/index.js", nullptr},
    {"proj.git/refs/tags", "git repository"},
    {"proj.git/objects/info", "git repository"},
    {"venv/include", "Python virtual environment"},
    {"venv/lib/python3.11/site-packages/pkg/empty.py", nullptr},
    {".pyenv/versions/3.11.4/lib/python3.11/test/empty.py", "managed by pyenv"},
    {".pyenv/versions/3.11.4/share/empty", "managed by pyenv"},
    {".rustup/toolchains/stable/lib/rustlib/multirust-channel-manifest.lock", "managed by rustup"},
    {"Maildir/cur", "Maildir"},
    {"Maildir/new", "Maildir"},
    {"Maildir/tmp", "Maildir"},
    {"Maildir/.Sent/cur", "Maildir"},
    {"Maildir/.Sent/maildirfolder", "Maildir"},
    {"Sync/.stfolder", nullptr},
    {"docs/.nobackup", nullptr},
    {".ssh/sockets", nullptr},
    {"mnt/usb", "mount point named in /etc/fstab"},
    {".local/share/Trash/files", "Trash"},
    {".local/share/Trash/info", "Trash"},
    {".local/state", "holds edclean's journals"},
    {"types/index.pyi", nullptr},
    {".bash_history", nullptr},
};

// Clutter beside each of them, which must go: empty directories, and the
// zero-byte files below.
const char *const kClutter[] = {
    "proj/build/empty", "old/a/b",           "clutter/empty/deeper", "Sync/stale",
    "mnt/old",          ".local/share/junk", ".pyenv/plugins-junk",  ".cache/empty",
    "Maildir-old/x",    "proj/notes.tmp",    "docs/zero.txt",
};
constexpr size_t kClutterDirs = 9;

// Plants the home; false when git could not build the repositories.
bool plant_home(TempTree &t, const std::string &fstab) {
    const std::string proj = t.path("home/proj");
    for (const char *f : {"src/empty_module.py", "tests/conftest.py", "requirements-dev.txt"})
        t.file("home/proj/" + std::string(f));
    t.file("home/proj/README", "hello\n");
    t.file("home/proj/.gitignore", "node_modules/\n");
    t.file("home/proj/node_modules/left-pad/index.js");
    if (sh("cd '" + proj + "' && " + kGit + " init -q && " + kGit + " add -A && " + kGit +
           " commit -qm one && echo more >> README && " + kGit + " commit -qam two") != 0 ||
        sh(std::string(kGit) + " clone -q --bare '" + proj + "' '" + t.path("home/proj.git") + "'") != 0) {
        return false;
    }
    t.dir("home/proj.git/refs/tags");
    t.dir("home/proj.git/objects/info");
    t.file("home/venv/pyvenv.cfg", "home = /usr/bin\n");
    t.dir("home/venv/include");
    t.file("home/venv/lib/python3.11/site-packages/pkg/empty.py");
    t.file("home/.pyenv/versions/3.11.4/lib/python3.11/test/empty.py");
    t.dir("home/.pyenv/versions/3.11.4/share/empty");
    t.file("home/.rustup/toolchains/stable/lib/rustlib/multirust-channel-manifest.lock");
    for (const char *d : {"cur", "new", "tmp", ".Sent/cur", ".Sent/new", ".Sent/tmp"})
        t.dir("home/Maildir/" + std::string(d));
    t.file("home/Maildir/.Sent/maildirfolder");
    t.dir("home/Sync/.stfolder");
    t.file("home/docs/.nobackup");
    t.file("home/docs/report.txt", "data");
    t.dir("home/.ssh/sockets");
    t.dir("home/mnt/usb");
    t.dir("home/.local/share/Trash/files");
    t.dir("home/.local/share/Trash/info");
    t.dir("home/.local/state");
    t.file("home/types/index.pyi");
    t.file("home/types/index.d.ts");
    t.file("home/.bash_history");
    for (size_t i = 0; i < std::size(kClutter); i++) {
        i < kClutterDirs ? t.dir("home/" + std::string(kClutter[i])) : t.file("home/" + std::string(kClutter[i]));
    }
    std::ofstream(fstab) << "LABEL=usb " << t.path("home/mnt/usb") << " ext4 noauto 0 0\n";
    return true;
}

// The program, started with this, sees file in place of target (a file of
// /etc): bind-mounted over it in a private mount namespace of its own.
clitest::Setup with_file_over(const std::string &file, const std::string &target) {
    clitest::Setup s;
    s.before_exec = [file, target] { return edtest::enter_private_mounts() && edtest::bind_mount(file, target); };
    return s;
}

}  // namespace

// One clean --yes --hidden of a developer's home keeps every protected
// entry whole (both repositories still work) and removes all the clutter.
// Its /etc/fstab, which names a mount point in the home, is a file
// bind-mounted over the system's in a private mount namespace.
TEST(CliProtect, ASampleHomeKeepsWhatSoftwareNeedsAndLosesItsClutter) {
    if (!have_git()) GTEST_SKIP() << "git is not installed";
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount over /etc/fstab in a private namespace";
    TempTree t;
    const std::string fstab = t.path("fstab");
    ASSERT_TRUE(plant_home(t, fstab)) << "git could not build the repositories";
    const std::string home = t.path("home");
    const std::vector<std::pair<std::string, std::string>> env = {{"HOME", home}, {"NO_COLOR", "1"}};
    const clitest::Setup with_fstab = with_file_over(fstab, "/etc/fstab");
    Call scan{{"clean", "--dry-run", "--hidden", "--paths", "--show-protected", home},
              "",
              "",
              env,
              {"XDG_STATE_HOME", "LIBMOUNT_FSTAB"}};
    Result listed = run_piped(scan, with_fstab);
    if (listed.status == clitest::kSetupFailed)
        GTEST_SKIP() << "cannot bind-mount over /etc/fstab in a private namespace here: " << listed.err;
    ASSERT_EQ(listed.status, 0) << listed.err;
    const Paths offered = lines_of(listed.out);
    auto is_offered = [&offered](const std::string &p) {
        return std::binary_search(offered.begin(), offered.end(), p);
    };
    for (const KeptCase &k : kKept) {
        const std::string path = home + "/" + k.rel;
        EXPECT_FALSE(is_offered(path)) << k.rel << " offered:\n" << listed.out;
        if (k.reason) {
            EXPECT_NE(listed.err.find("  " + path + "  (" + k.reason + ")\n"), std::string::npos)
                << k.rel << " without its reason:\n"
                << listed.err;
        }
    }
    for (const char *c : kClutter) EXPECT_TRUE(is_offered(home + "/" + c)) << c << " not offered:\n" << listed.out;
    EXPECT_NE(listed.err.find(" entries left alone: "), std::string::npos) << listed.err;

    Call clean{{"clean", "--yes", "--hidden", home}, "", "", env, {"XDG_STATE_HOME", "LIBMOUNT_FSTAB"}};
    Result r = run_piped(clean, with_fstab);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err.find("kept "), std::string::npos) << r.err;
    for (const KeptCase &k : kKept) EXPECT_TRUE(t.exists("home/" + std::string(k.rel))) << k.rel << " was removed";
    for (const char *c : kClutter) EXPECT_FALSE(t.exists("home/" + std::string(c))) << c << " is still there";
    for (const std::string &p : offered) EXPECT_FALSE(edtest::lexists(p)) << p << " was listed but is still there";
    const std::string proj = t.path("home/proj");
    EXPECT_EQ(sh("test -z \"$(git -C '" + proj + "' status --porcelain)\""), 0) << "git status shows changes";
    EXPECT_EQ(sh("git -C '" + proj + "' log --oneline >/dev/null"), 0);
    EXPECT_EQ(sh("git --git-dir='" + t.path("home/proj.git") + "' log --oneline >/dev/null"), 0);
    EXPECT_EQ(sh("git --git-dir='" + t.path("home/proj.git") + "' fsck >/dev/null 2>&1"), 0);
}

// The system areas are refused by name, here and in a tree that holds etc/
// and usr/ at its top; /var/tmp and a tree's home are scanned as asked.
TEST(CliProtect, SystemAreasAreRefusedByName) {
    TempTree t;
    for (const char *d : {"sys/etc/ssh", "sys/usr/local/share", "sys/var/spool", "sys/var/tmp/x", "sys/opt/x",
                          "sys/boot", "sys/home/dev/empty"}) {
        t.dir(d);
    }
    struct Case {
        std::string dir;
        bool refused;
    } cases[] = {
        {"/usr/local/share", true},
        {"/var/spool", true},
        {"/etc/ssh", true},
        {"/opt", true},
        {"/boot", true},
        {"/var/tmp", false},
        {t.path("sys"), true},
        {t.path("sys/usr/local/share"), true},
        {t.path("sys/var/spool"), true},
        {t.path("sys/opt/x"), true},
        {t.path("sys/etc/ssh"), true},
        {t.path("sys/var/tmp"), false},
        {t.path("sys/home/dev"), false},
    };
    for (const Case &c : cases) {
        Result r = run_piped({{"scan", "--quiet", c.dir}, "", "", {}, {}});
        const std::string refusal = "edclean: cannot scan " + c.dir + ": ";
        if (c.refused) {
            EXPECT_EQ(r.status, 1) << c.dir;
            EXPECT_TRUE(r.err.starts_with(refusal)) << c.dir << ": " << r.err;
            EXPECT_EQ(r.out, "") << c.dir;
        } else {
            EXPECT_EQ(r.err.find(refusal), std::string::npos) << c.dir << ": " << r.err;
        }
    }
}

// Scanned from above, a system tree's own areas and its top stay; its
// users' places do not.
TEST(CliProtect, ASystemTreeInsideADirKeepsItsAreas) {
    TempTree t;
    for (const char *d : {"rootfs/etc/empty", "rootfs/usr/local/share/man", "rootfs/var/spool/cron/crontabs",
                          "rootfs/var/tmp/junk", "rootfs/mnt", "rootfs/home/dev/junk"}) {
        t.dir(d);
    }
    Result r = run_piped({{"scan", "--paths", t.root()}, "", "", {}, {}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_of(r.out), (Paths{t.path("rootfs/home/dev/junk"), t.path("rootfs/var/tmp/junk")})) << r.out;
}

// A DIR inside another DIR is never listed or removed, nor is a directory
// between them.
TEST(CliProtect, ANamedDirInsideAnotherStays) {
    TempTree t;
    t.dir("d/keepme");
    t.dir("d/a/keep2");
    t.dir("d/junk/empty");
    Result r = unjournaled(run_piped(
        {{"clean", "--yes", "--no-journal", t.path("d"), t.path("d/keepme"), t.path("d/a/keep2")}, "", "", {}, {}}));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(t.exists("d/keepme"));
    EXPECT_TRUE(t.exists("d/a/keep2"));
    EXPECT_FALSE(t.exists("d/junk"));
    EXPECT_EQ(r.out.find("keepme\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("3 entries left alone: named as a DIR 2, holds an entry left alone 1.\n"), std::string::npos)
        << r.out;
}

// The first clean --hidden of a fresh account, whose journal directory
// does not exist yet, neither offers nor trips over ~/.local/state.
TEST(CliProtect, AFreshAccountsFirstCleanKeepsTheJournalsPlace) {
    TempTree t;
    t.dir("home/.local/state");
    t.dir("home/.local/share");
    t.dir("home/stuff/empty");
    const std::vector<std::pair<std::string, std::string>> env = {{"HOME", t.path("home")}, {"NO_COLOR", "1"}};
    Result dry =
        run_piped({{"clean", "--dry-run", "--hidden", "--paths", t.path("home")}, "", "", env, {"XDG_STATE_HOME"}});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_FALSE(t.exists("home/.local/state/edclean")) << "a dry run created the journal directory";
    Result r = run_piped({{"clean", "--yes", "--hidden", "--paths", t.path("home")}, "", "", env, {"XDG_STATE_HOME"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("kept "), std::string::npos) << r.err;
    EXPECT_EQ(lines_of(r.out), lines_of(dry.out));
    EXPECT_EQ(lines_of(r.out), (Paths{t.path("home/.local/share"), t.path("home/stuff/empty")}));
    EXPECT_TRUE(t.exists("home/.local/state/edclean"));
    EXPECT_NE(r.err.find("Journal: " + t.path("home/.local/state/edclean/")), std::string::npos) << r.err;
}

// While another program keeps making empty directories, a clean still
// ends: a later round only looks above what the round before removed, so
// there are no more rounds than the tree is deep. The maker makes one
// directory a millisecond, so that what one round offers stays small, and
// stops when the clean ends, or after 20 seconds and 20,000 directories.
TEST(CliProtect, RoundsEndWhileOthersKeepMakingEmptyDirectories) {
    TempTree t;
    t.dir("busy/first");
    std::atomic<bool> stop{false};
    std::atomic<bool> maker_gave_up{false};
    std::thread maker([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (int i = 0; !stop; i++) {
            if (i == 20000 || std::chrono::steady_clock::now() > deadline) {
                maker_gave_up = true;
                return;
            }
            mkdir(t.path("busy/d" + std::to_string(i)).c_str(), 0755);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    Result r = run_piped({{"clean", "--yes", "--no-journal", "--quiet", t.root()}, "", "", {}, {}});
    stop = true;
    maker.join();
    EXPECT_FALSE(maker_gave_up) << "the clean outlasted the maker";
    EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status << r.err;
    // Each round's listing ends with its summary. The tree is two deep
    // (busy, busy/dN): the first round and at most two more.
    EXPECT_LE(occurrences(r.out, " scanned)\n"), 3u) << r.out.substr(0, 2000);
}

// On a quiet tree, what --dry-run lists is what --yes removes, in one
// round, whatever the kinds asked for.
TEST(CliProtect, TheDryRunListsWhatTheCleanRemoves) {
    const std::vector<std::vector<std::string>> flag_sets = {
        {}, {"--type", "d"}, {"--type", "f"}, {"--hidden"}, {"--no-zero-files"}};
    for (const std::vector<std::string> &flags : flag_sets) {
        SCOPED_TRACE(flags.empty() ? "no flags" : flags[0] + " " + flags.back());
        TempTree t;
        t.file("a/b/zero");
        t.file("a/zero");
        t.dir("a/c/d");
        t.file("e/data", "x");
        t.file("e/zero");
        t.file("f/.hidden");
        t.dir("f/g");
        t.file("h/i/.hidden-zero");
        auto run = [&](const char *mode) {
            std::vector<std::string> args = {"clean", mode, "--paths", "--no-journal"};
            args.insert(args.end(), flags.begin(), flags.end());
            args.push_back(t.root());
            return run_piped({args, "", "", {}, {}});
        };
        Result dry = run("--dry-run");
        ASSERT_EQ(dry.status, 0) << dry.err;
        const Paths listed = lines_of(dry.out);
        EXPECT_FALSE(listed.empty());
        for (const std::string &p : listed) EXPECT_TRUE(edtest::lexists(p)) << p;
        Result yes = run("--yes");
        EXPECT_EQ(yes.status, 0) << yes.err;
        EXPECT_EQ(lines_of(yes.out), listed) << "a later round found more";
        for (const std::string &p : listed) EXPECT_FALSE(edtest::lexists(p)) << p << " listed, not removed";
        EXPECT_TRUE(t.exists("e/data"));
    }
}

// Under sudo, or with HOME set elsewhere, a user's home is still a home:
// the home of the DIR's owner in the user database and SUDO_USER's. The
// user database is a file bind-mounted over /etc/passwd in a private mount
// namespace.
TEST(CliProtect, AHomeIsAHomeWhoeverRunsTheClean) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount over /etc/passwd in a private namespace";
    constexpr uid_t kDev = 4242;
    struct Case {
        const char *name;
        bool owned_by_dev;
        std::vector<std::pair<std::string, std::string>> env;
        const char *dir;  // below the tree
    } cases[] = {
        {"SUDO_USER", false, {{"HOME", "/root"}, {"SUDO_USER", "dev"}}, "home/dev"},
        {"the owner", true, {{"HOME", "/root"}}, "home/dev"},
        {"the owner, from above", true, {{"HOME", "/root"}}, "home"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempTree t;
        const std::string home = t.dir("home/dev");
        for (const char *f : {".sudo_as_admin_successful", ".bash_history", ".python-version"})
            t.file("home/dev/" + std::string(f));
        t.dir("home/dev/proj/empty");
        t.dir("home/dev/.cache/old");
        if (c.owned_by_dev) {
            ASSERT_EQ(chown(home.c_str(), kDev, kDev), 0);
        }
        const std::string passwd =
            t.file("passwd", "root:x:0:0:root:/root:/bin/sh\ndev:x:4242:4242::" + home + ":/bin/sh\n");
        Result r = run_piped({{"clean", "--yes", "--hidden", "--no-journal", t.path(c.dir)}, "", "", c.env, {}},
                             with_file_over(passwd, "/etc/passwd"));
        if (r.status == clitest::kSetupFailed)
            GTEST_SKIP() << "cannot bind-mount over /etc/passwd in a private namespace here";
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        for (const char *f : {".sudo_as_admin_successful", ".bash_history", ".python-version"}) {
            EXPECT_TRUE(t.exists("home/dev/" + std::string(f))) << f << " was removed:\n" << r.out;
        }
        EXPECT_FALSE(t.exists("home/dev/proj/empty")) << r.out;
        EXPECT_FALSE(t.exists("home/dev/.cache/old")) << r.out;
        EXPECT_TRUE(t.exists("home/dev"));
    }
}

// A FUSE file system mounted inside a DIR is not entered unless asked
// (a stalled server would hang the walk); a DIR on one is scanned as
// asked. The test's own process enters a private mount namespace.
TEST(CliProtect, FuseMountsInsideADirAreNotEnteredByDefault) {
#ifndef EDCLEAN_TINY_FUSE
    GTEST_SKIP() << "built without libfuse3";
#else
    if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    TempTree t;
    const std::string remote = t.dir("mnt/remote");
    t.dir("here/empty");
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        GTEST_SKIP() << "cannot enter a private mount namespace here";
    }
    if (sh(std::string(EDCLEAN_TINY_FUSE) + " '" + remote + "' 2>/dev/null") != 0) {
        GTEST_SKIP() << "cannot mount a FUSE file system here (/dev/fuse)";
    }
    struct Unmount {
        std::string path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{remote};
    struct Case {
        std::vector<std::string> args;
        Paths listed;
    } cases[] = {
        {{"scan", "--paths", t.root()}, {t.path("here"), t.path("here/empty")}},
        {{"clean", "--dry-run", "--paths", t.root()}, {t.path("here"), t.path("here/empty")}},
        {{"scan", "--paths", "--enter-remote", t.root()},
         {t.path("here"), t.path("here/empty"), remote + "/inner", remote + "/zero"}},
        {{"scan", "--paths", remote}, {remote + "/inner", remote + "/zero"}},
    };
    for (const Case &c : cases) {
        Result r = run_piped({c.args, "", "", {}, {}});
        EXPECT_EQ(r.status, 0) << c.args[2] << ": " << r.err;
        EXPECT_EQ(lines_of(r.out), c.listed) << c.args[2] << ":\n" << r.out;
    }
#endif
}

// Files git tracks are kept whoever owns the repository; where the index
// cannot be read, the whole work tree is kept. Untracked clutter goes in
// the first two cases.
TEST(CliProtect, TrackedFilesStayWhateverTheIndexSays) {
    if (!have_git()) GTEST_SKIP() << "git is not installed";
    struct Case {
        const char *name;
        const char *spoil;  // run in the work tree after the commit
        bool needs_root;
        const char *reason;  // of the tracked file
        bool clutter_goes;
    } cases[] = {
        {"a plain work tree", "true", false, "tracked by git", true},
        {"owned by another user", "chown -R 4242:4242 .", true, "tracked by git", true},
        {"an index that cannot be read", "echo broken > .git/index", false,
         "in a git work tree whose index cannot be read", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_root && geteuid() != 0) {
            std::printf("skipped '%s': needs root to give the repository to another user\n", c.name);
            continue;
        }
        TempTree t;
        t.file("wt/src/empty.py");
        t.file("wt/README", "x\n");
        ASSERT_EQ(sh("cd '" + t.path("wt") + "' && " + kGit + " init -q && " + kGit + " add -A && " + kGit +
                     " commit -qm one && " + c.spoil),
                  0);
        t.file("wt/untracked.txt");
        t.dir("wt/build/empty");
        Result r = run_piped(
            {{"clean", "--yes", "--no-journal", "--show-protected", "--paths", t.path("wt")}, "", "", {}, {}});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("\n  src/empty.py  (" + std::string(c.reason) + ")\n"), std::string::npos) << r.err;
        EXPECT_TRUE(t.exists("wt/src/empty.py"));
        EXPECT_EQ(!t.exists("wt/untracked.txt"), c.clutter_goes) << r.out << r.err;
        EXPECT_EQ(!t.exists("wt/build"), c.clutter_goes) << r.out << r.err;
    }
}

// A file an interrupted removal set aside is never offered, with or
// without the default exclusions, and neither is its directory.
TEST(CliProtect, AsideFilesAreNeverOffered) {
    TempTree t;
    t.file("d/.edclean-0123456789abcdef");
    t.dir("junk");
    for (const std::vector<std::string> &flags :
         std::vector<std::vector<std::string>>{{"--hidden"}, {"--hidden", "--no-default-excludes"}}) {
        std::vector<std::string> args = {"clean", "--dry-run", "--paths"};
        args.insert(args.end(), flags.begin(), flags.end());
        args.push_back(t.root());
        Result r = run_piped({args, "", "", {}, {}});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(lines_of(r.out), Paths{t.path("junk")}) << flags.back();
    }
}

// The summary counts what was left alone per reason, the built-in
// exclusions' shares included, most first (what the user's own patterns
// hid is theirs, not counted); nothing left alone adds no line.
TEST(CliProtect, TheSummaryCountsWhatWasLeftAlone) {
    TempTree t;
    t.file("a/node_modules/x/index.js");
    t.dir("b/node_modules");
    for (const char *d : {"c/Maildir/cur", "c/Maildir/new", "c/Maildir/tmp"}) t.dir(d);
    t.file("d/run.log");
    t.dir("e/junk");
    Result r = run_piped({{"scan", "--quiet", "--exclude", "*.log", t.root()}, "", "", {}, {}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "2 empty directories, 0 zero-byte files (11 directories scanned)\n")
        << "--quiet prints the summary only";
    r = run_piped({{"scan", "--exclude", "*.log", t.root()}, "", "", {}, {}});
    EXPECT_TRUE(
        r.out.ends_with("(11 directories scanned)\n"
                        "7 entries left alone: Maildir 4, managed by npm 2, holds an entry left alone 1.\n"))
        << r.out;
    TempTree plain;
    plain.dir("junk");
    r = run_piped({{"scan", plain.root()}, "", "", {}, {}});
    EXPECT_TRUE(r.out.ends_with("(2 directories scanned)\n")) << r.out;
}
