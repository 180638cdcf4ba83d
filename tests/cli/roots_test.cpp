// The DIRs of the command line: resolved, each scanned once, and the home
// directory taken as the directories in it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/process.h"
#include "cli/sample.h"
#include "support/fixture.h"

using clitest::occurrences;
using clitest::plant_sample;
using clitest::Result;
using clitest::run_piped;
using clitest::sample_listing;
using clitest::unjournaled;
using edtest::TempTree;

// "..", "." and a trailing slash are resolved before the scan.
TEST(CliRoots, DotsAreResolved) {
    TempTree t;
    plant_sample(t, "top");
    // The new directory is itself empty, so the scan finds three empty directories here: the
    // sample's keep/old and keep/old/drafts, plus this one.
    t.dir("top/here");
    struct Case {
        std::vector<std::string> args;
        std::string cwd;
        std::string root;
    } cases[] = {
        {{"scan", ".."}, t.path("top/here"), t.path("top")},
        {{"scan", "../here/../"}, t.path("top/here"), t.path("top")},
        {{"scan", "."}, t.path("top"), t.path("top")},
        {{"scan", "top/keep/.."}, t.root(), t.path("top")},
        {{"scan", t.path("top") + "//"}, "", t.path("top")},
    };
    for (const Case &c : cases) {
        Result r = unjournaled(run_piped({c.args, c.cwd, "", {}, {}}));
        EXPECT_EQ(r.status, 0) << c.args[1] << ": " << r.err;
        // Only the start of the output is compared: the heading must be the resolved path, without
        // dots or trailing slashes, and here sorts before keep/old.
        EXPECT_TRUE(r.out.starts_with(c.root + "\n  empty directories (3)\n    here\n    keep/old\n"))
            << c.args[1] << ":\n"
            << r.out;
    }
}

// The same directory twice, or one inside another, is scanned once; a DIR
// inside another is still a DIR, never listed.
TEST(CliRoots, OverlappingDirsAreScannedOnce) {
    TempTree t;
    plant_sample(t, "top");
    // The inner directory comes first and the outer one twice, once with a trailing slash. The
    // output must equal one plain listing of top, so a second scan of keep would show up as
    // another heading or a higher directory count.
    Result r =
        unjournaled(run_piped({{"scan", t.path("top/keep"), t.path("top"), t.path("top/")}, t.root(), "", {}, {}}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, sample_listing(t.path("top")));
    // The second DIR is relative and resolved against the working directory, the tree's root. As a
    // DIR, keep/old is kept out of the listing although it holds nothing but the empty drafts, yet
    // it is still scanned: top, keep, keep/old and drafts make the 4 directories.
    r = run_piped({{"scan", "--show-protected", t.path("top"), "top/keep/old"}, t.root(), "", {}, {}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, t.path("top") +
                         "\n"
                         "  empty directories (1)\n"
                         "    keep/old/drafts\n"
                         "  zero-byte files (1)\n"
                         "    notes.txt\n"
                         "\n"
                         "1 empty directory, 1 zero-byte file (4 directories scanned)\n"
                         "Left alone:\n"
                         "  keep/old  (named as a DIR)\n"
                         "1 entry left alone: named as a DIR 1.\n");
}

// Home as a DIR: its directories are scanned (not links, hidden ones only
// with --hidden), standard error says so, and nothing directly in home is
// listed or removed.
TEST(CliRoots, HomeMeansTheDirectoriesInIt) {
    TempTree t;
    const std::string home = t.dir("home");
    t.dir("home/Photos/empty-album");
    t.file("home/Photos/cat.jpg", "jpg");
    t.dir("home/Empty");
    t.dir("home/.cache/old");
    t.file("home/zero-in-home");
    t.dir("elsewhere/empty");
    // The link leads to a tree with an empty directory of its own, so following it would change
    // the counts below and put elsewhere/empty at risk.
    t.link("home/link", t.path("elsewhere"));
    const std::vector<std::pair<std::string, std::string>> env = {{"HOME", home}};

    // No shell expands the argument, so the program gets a literal ~ and looks for an entry of
    // that name in home, where there is none.
    Result r = unjournaled(run_piped({{"scan", "~"}, home, "", env, {}}));
    ASSERT_EQ(r.status, 1) << "a DIR named ~ is not the shell's home";
    r = unjournaled(run_piped({{"scan", home}, "", "", env, {}}));
    EXPECT_EQ(r.status, 0) << r.err;
    // The two are Photos and Empty; .cache is hidden and link is not a directory.
    EXPECT_EQ(r.err, "edclean: " + home +
                         " is your home directory: scanning the 2 directories in it (not hidden "
                         "ones), not the files directly in it\n");
    // Three directories are scanned: Photos, empty-album and Empty. Empty gets no listing although
    // it is empty, because it lies directly in home.
    EXPECT_EQ(r.out, home +
                         "/Photos\n  empty directories (1)\n    empty-album\n\n"
                         "1 empty directory, 0 zero-byte files (3 directories scanned)\n");

    // Here home is named by "." from inside it, and --hidden adds .cache as the third directory.
    // The two removals are empty-album and .cache/old.
    r = unjournaled(run_piped({{"clean", "--yes", "--hidden", "."}, home, "", env, {}}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("scanning the 3 directories in it, not the files"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.ends_with("Removed 2 of 2 directories and 0 of 0 files.\n")) << r.out;
    EXPECT_FALSE(t.exists("home/Photos/empty-album"));
    EXPECT_FALSE(t.exists("home/.cache/old"));
    // Removing old leaves .cache empty, but it stays because it lies directly in home; the last
    // name shows that the link was not followed.
    for (const char *kept : {"home/Empty", "home/.cache", "home/zero-in-home", "elsewhere/empty"}) {
        EXPECT_TRUE(t.exists(kept)) << kept;
    }
}

// A DIR that holds home: home and what lies directly in it are left alone.
TEST(CliRoots, HomeInsideADir) {
    TempTree t;
    const std::string home = t.dir("users/me");
    t.file("users/me/zero-in-home");
    t.dir("users/me/Empty");
    t.file("users/me/Docs/zero");
    t.dir("users/other/empty");
    Result r = unjournaled(run_piped({{"clean", "--yes", t.path("users")}, "", "", {{"HOME", home}}, {}}));
    EXPECT_EQ(r.status, 0) << r.err;
    // The two directories are users/other/empty and then users/other, which holds nothing else;
    // the file is Docs/zero.
    EXPECT_TRUE(r.out.ends_with("Removed 2 of 2 directories and 1 of 1 file.\n")) << r.out;
    EXPECT_FALSE(t.exists("users/other"));
    EXPECT_FALSE(t.exists("users/me/Docs/zero"));
    for (const char *kept : {"users/me/zero-in-home", "users/me/Empty", "users/me/Docs"}) {
        EXPECT_TRUE(t.exists(kept)) << kept;
    }
    // Docs has just lost its only file, but it lies directly in home, so the output must not
    // report it as emptied either.
    EXPECT_EQ(occurrences(r.out, "Emptied by the removal"), 0u) << r.out;
}

// A DIR the user may not read, or an empty name, is refused by name.
TEST(CliRoots, UnreadableOrEmptyDirIsRefused) {
    TempTree t;
    // Other users must be able to pass through the tree's root, so that the refusal below comes
    // from shut and not from a directory above it.
    chmod(t.root().c_str(), 0755);
    t.dir("shut/inside");
    // The mode is cleared only after inside has been created, since creating it needs access to
    // shut.
    chmod(t.path("shut").c_str(), 0);
    Result r = run_piped({{"scan", ""}, "", "", {}, {}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "edclean: cannot scan \"\": an empty name is no directory\n");
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
    clitest::Setup as_nobody;
    // The group has to change first: once setuid has given up root, setgid would no longer be
    // permitted.
    as_nobody.before_exec = [] { return setgid(65534) == 0 && setuid(65534) == 0; };
    // The first path cannot be read itself, while the second cannot be reached through its parent;
    // both must give the same message, each with its own path.
    for (const std::string &dir : {t.path("shut"), t.path("shut/inside")}) {
        r = run_piped({{"clean", "--yes", dir}, "", "", {}, {}}, as_nobody);
        ASSERT_NE(r.status, clitest::kSetupFailed) << "cannot become nobody";
        if (r.status == clitest::kUnreachable) GTEST_SKIP() << "user nobody cannot run " EDCLEAN_CLI;
        EXPECT_EQ(r.status, 1) << dir;
        EXPECT_EQ(r.err, "edclean: cannot scan " + dir + ": permission denied\n");
        EXPECT_EQ(r.out, "");
    }
    chmod(t.path("shut").c_str(), 0755);
    EXPECT_TRUE(t.exists("shut/inside"));
}
