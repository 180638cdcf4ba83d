// edclean clean: one pass that leaves nothing empty behind, the DIRs kept,
// outcomes per entry, and what Ctrl-C does at each stage.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "cli/process.h"
#include "cli/sample.h"
#include "support/fixture.h"
#include "support/waiting.h"

using clitest::Call;
using clitest::occurrences;
using clitest::plant_sample;
using clitest::Result;
using clitest::run_on_terminal;
using clitest::run_piped;
using clitest::slow_calls;
using clitest::still_empty;
using clitest::unjournaled;
using edtest::Paths;
using edtest::TempTree;

namespace {

// Nested clutter that takes more than one round: directories that hold
// only zero-byte files, inside directories that hold only those.
void plant_layers(TempTree &t) {
    t.file("a/b/c/zero");
    t.file("a/b/zero");
    t.dir("a/b/empty/deeper");
    t.file("d/e/f/g/zero");
    t.file("d/data", "x");
    t.dir("h");
}

}  // namespace

// One clean --yes leaves nothing that find -empty still finds, keeps the
// DIR itself, and lists at once all that it removes: the directories that
// held only the listed files are in the first listing, and no later round
// finds anything.
TEST(CliCleanRounds, OnePassLeavesNothingEmpty) {
    TempTree t;
    plant_layers(t);
    Result r = unjournaled(run_piped({{"clean", "--yes", t.root()}, "", "", {}, {}}));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(still_empty(t.root()), Paths{});
    EXPECT_TRUE(t.exists("")) << "the DIR itself was removed";
    EXPECT_TRUE(t.exists("d/data"));
    EXPECT_EQ(occurrences(r.out, "Emptied by the removal:"), 0u) << r.out;
    EXPECT_NE(r.out.find("  empty directories (9)\n    a\n    a/b\n    a/b/c\n    a/b/empty\n    a/b/empty/deeper\n"
                         "    d/e\n    d/e/f\n    d/e/f/g\n    h\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(r.out.ends_with("\nRemoved 9 of 9 directories and 3 of 3 files.\n")) << r.out;
    EXPECT_EQ(occurrences(r.out, "Removed "), 1u) << r.out;
}

// A later round offers what the removal emptied (here a file went away
// while the question was open) and lists only the DIRs where it found
// something.
TEST(CliCleanRounds, LaterRoundsShowOnlyWhatTheyFound) {
    TempTree t;
    t.file("one/a/zero");
    t.file("one/a/data", "x");
    t.dir("two/empty");
    const std::string data = t.path("one/a/data");
    Result r =
        unjournaled(run_on_terminal({{"clean", t.path("one"), t.path("two")}, "", "y\ny\n", {{"NO_COLOR", "1"}}, {}},
                                    "[y/N] ", [data] { unlink(data.c_str()); }));
    EXPECT_EQ(r.status, 0) << r.out;
    ASSERT_NE(r.out.find("\r\nEmptied by the removal:\r\n"), std::string::npos) << r.out;
    const std::string later = r.out.substr(r.out.find("\r\nEmptied by the removal:\r\n"));
    EXPECT_TRUE(later.starts_with("\r\nEmptied by the removal:\r\n" + t.path("one") +
                                  "\r\n"
                                  "  empty directories (1)\r\n"
                                  "    a\r\n"
                                  "\r\n"
                                  "1 empty directory, 0 zero-byte files (3 directories scanned)\r\n"))
        << later;
    EXPECT_TRUE(r.out.ends_with("Removed 2 of 2 directories and 1 of 1 file.\r\n")) << r.out;
    EXPECT_FALSE(t.exists("one/a"));
}

// A DIR that is empty, or becomes empty, stays; so does the current
// directory given as ".".
TEST(CliCleanRounds, TheNamedDirStays) {
    TempTree t;
    t.dir("empty");
    t.file("only-zero/zero");
    t.dir("cwd/sub");
    struct Case {
        std::vector<std::string> args;
        std::string cwd;
        std::string dir;
        const char *last;
    } cases[] = {
        {{"clean", "--yes", t.path("empty")}, "", "empty", "Nothing to remove.\n"},
        {{"clean", "--yes", t.path("only-zero")}, "", "only-zero", "Removed 0 of 0 directories and 1 of 1 file.\n"},
        {{"clean", "--yes", "."}, t.path("cwd"), "cwd", "Removed 1 of 1 directory and 0 of 0 files.\n"},
    };
    for (const Case &c : cases) {
        Result r = unjournaled(run_piped({c.args, c.cwd, "", {}, {}}));
        EXPECT_EQ(r.status, 0) << c.dir << ": " << r.err;
        EXPECT_TRUE(r.out.ends_with(c.last)) << c.dir << ":\n" << r.out;
        EXPECT_TRUE(t.exists(c.dir)) << c.dir;
        EXPECT_EQ(still_empty(t.path(c.dir)), Paths{}) << c.dir;
    }
}

// On a terminal each round asks; "no" in a later round keeps what that
// round offered, and the totals count only what was offered. The later
// round comes from a file that went away while the first question was open.
TEST(CliCleanRounds, EachRoundAsks) {
    TempTree t;
    t.file("a/zero");
    t.file("a/data", "x");
    const std::string data = t.path("a/data");
    // Both answers are typed at once; the terminal holds the second until
    // the second question reads it.
    Result r = unjournaled(run_on_terminal({{"clean", t.root()}, "", "y\nn\n", {{"NO_COLOR", "1"}}, {}}, "[y/N] ",
                                           [data] { unlink(data.c_str()); }));
    EXPECT_NE(r.out.find("Remove 0 directories and 1 file? [y/N] "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Remove 1 directory and 0 files? [y/N] "), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(t.exists("a"));
    EXPECT_FALSE(t.exists("a/zero"));
    EXPECT_TRUE(r.out.ends_with("Removed 0 of 0 directories and 1 of 1 file.\r\n")) << r.out;
}

// Progress counts entries on a terminal.
TEST(CliCleanRounds, ProgressCountsEntries) {
    TempTree t;
    t.dir("one");
    t.dir("two");
    t.file("zero");
    Result r = unjournaled(run_on_terminal({{"clean", "--yes", t.root()}, "", "", slow_calls(), {}}));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("[|/\\\\-] removing [12] of 3"))) << r.out;
}

// Ctrl-C while entries are removed: the batch in hand is finished, nothing
// more is removed, the spinner line is cleared, the summary says what was
// removed, and the exit status is 130. The five directories are nested, so
// that each is a batch of its own (a directory goes after those inside it).
TEST(CliCleanInterrupt, DuringRemoval) {
    TempTree t;
    t.dir("d1/d2/d3/d4/d5");
    t.file("zero");
    Result r = unjournaled(run_on_terminal({{"clean", "--yes", t.root()}, "", "\x03", slow_calls(), {}}, " removing "));
    EXPECT_EQ(r.status, 130) << r.out;
    std::smatch m;
    const std::string &out = r.out;
    ASSERT_TRUE(std::regex_search(out, m, std::regex("\rRemoved ([0-9]) of 5 directories and 1 of 1 file\\.\r\n")))
        << r.out;
    int removed = std::stoi(m[1]);
    int gone = 0;
    for (const char *d : {"d1", "d1/d2", "d1/d2/d3", "d1/d2/d3/d4", "d1/d2/d3/d4/d5"}) gone += !t.exists(d);
    EXPECT_EQ(gone, removed);
    EXPECT_LT(removed, 5) << "the interrupt did not stop the removal";
    EXPECT_FALSE(t.exists("zero"));
    size_t last_frame = r.out.rfind(" removing ");
    size_t summary = r.out.find("Removed ", last_frame);
    ASSERT_NE(summary, std::string::npos);
    EXPECT_NE(r.out.substr(last_frame, summary - last_frame).find("\r                "), std::string::npos)
        << "spinner not cleared:\n"
        << r.out;
    EXPECT_NE(r.out.find("edclean: interrupted: nothing more was removed"), std::string::npos) << r.out;
}

// Ctrl-C during the scan or at the question removes nothing. The scan is
// held until the interrupt comes, however late that is.
TEST(CliCleanInterrupt, DuringScanOrQuestion) {
    struct Case {
        std::vector<std::string> args;
        const char *wait_for;
        bool hold_the_scan;
    } cases[] = {
        {{"clean", "--yes"}, " scanning ", true},
        {{"clean"}, "[y/N] ", false},
    };
    for (const Case &c : cases) {
        TempTree t;
        plant_sample(t);
        std::vector<std::string> args = c.args;
        args.push_back(t.root());
        const auto env = c.hold_the_scan ? clitest::slow_calls_holding_scan(1) : slow_calls();
        Result r = unjournaled(run_on_terminal({args, "", "\x03", env, {}}, c.wait_for));
        EXPECT_EQ(r.status, 130) << c.wait_for << ":\n" << r.out;
        EXPECT_NE(r.out.find("Nothing removed.\r\n"), std::string::npos) << c.wait_for << ":\n" << r.out;
        EXPECT_TRUE(t.exists("keep/old/drafts")) << c.wait_for;
        EXPECT_TRUE(t.exists("notes.txt")) << c.wait_for;
    }
}

// Ctrl-C during the scan of a later round: the summary says what the
// earlier rounds removed, and nothing more is removed.
TEST(CliCleanInterrupt, DuringALaterScan) {
    TempTree t, marks;
    t.file("zero");
    t.file("a/data", "x");
    // The first round's listing is out and its removal of one file takes
    // moments; the next scan is held until the interrupt, which is typed
    // once that scan has begun.
    const std::string held = marks.path("second scan held");
    auto once_held = [&] { EXPECT_TRUE(edtest::eventually([&] { return edtest::lexists(held); })) << "no later scan"; };
    Result r = unjournaled(
        run_on_terminal({{"clean", "--yes", t.root()}, "", "\x03", clitest::slow_calls_holding_scan(2, held), {}},
                        "(2 directories scanned)\r\n", once_held));
    EXPECT_EQ(r.status, 130) << r.out;
    EXPECT_NE(r.out.find("Removed 0 of 0 directories and 1 of 1 file.\r\n"), std::string::npos) << r.out;
    EXPECT_FALSE(t.exists("zero"));
}

// What the user may not remove is kept and named with the reason, and
// its parent is kept because of it, not tried.
TEST(CliCleanOutcomes, PermissionDeniedIsNamed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
    TempTree t;
    chmod(t.root().c_str(), 0755);
    t.dir("mine/locked/inner");
    t.dir("mine/free");
    chown(t.path("mine").c_str(), 65534, 65534);
    chown(t.path("mine/free").c_str(), 65534, 65534);
    t.dir("state");  // where nobody keeps the journal
    chown(t.path("state").c_str(), 65534, 65534);
    clitest::Setup as_nobody;
    as_nobody.before_exec = [] { return setgid(65534) == 0 && setuid(65534) == 0; };
    Result r = unjournaled(run_piped({{"clean", "--yes", "--no-journal", t.path("mine")}, "", "", {}, {}}, as_nobody));
    ASSERT_NE(r.status, clitest::kSetupFailed) << "cannot become nobody";
    if (r.status == clitest::kUnreachable) GTEST_SKIP() << "user nobody cannot run " EDCLEAN_CLI;
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.err,
              "edclean: kept locked/inner: permission denied\n"
              "edclean: kept locked: something inside it was kept\n");
    EXPECT_TRUE(r.out.ends_with("Removed 1 of 3 directories and 0 of 0 files.\n")) << r.out;
    EXPECT_TRUE(t.exists("mine/locked/inner"));
    EXPECT_FALSE(t.exists("mine/free"));
}

// A zero-byte file another process holds open for writing is kept, in words.
TEST(CliCleanOutcomes, FileInUseIsNamed) {
    TempTree t;
    plant_sample(t);
    int fd = -1;
    Result r = unjournaled(run_on_terminal({{"clean", t.root()}, "", "y\n", {{"NO_COLOR", "1"}}, {}}, "[y/N] ",
                                           [&] { fd = open(t.path("notes.txt").c_str(), O_WRONLY | O_CLOEXEC); }));
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("edclean: kept notes.txt: in use by a running program\r\n"), std::string::npos) << r.out;
    EXPECT_TRUE(t.exists("notes.txt"));
    EXPECT_FALSE(t.exists("keep/old"));
}

// A mount point, a directory or a bind-mounted file, is kept as what it is,
// and stays mounted.
// The scan never lists a mount point (a tmpfs here, a bind-mounted file), so
// the clean neither removes nor reports it; what else is clutter goes.
TEST(CliCleanOutcomes, MountPointsAreNeitherListedNorRemoved) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    TempTree t;
    const std::string dir = t.dir("m"), file = t.file("f"), source = t.file("source");
    t.dir("free");
    clitest::Setup mounted;
    mounted.before_exec = [dir, file, source] {
        return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=1m") == 0 &&
               mount(source.c_str(), file.c_str(), nullptr, MS_BIND, nullptr) == 0;
    };
    Result r = unjournaled(run_piped({{"clean", "--yes", "--no-journal", t.root()}, "", "", {}, {}}, mounted));
    if (r.status == clitest::kSetupFailed) GTEST_SKIP() << "cannot mount in a private namespace here";
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("\n    m\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\n    f\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("kept"), std::string::npos) << r.err;
    EXPECT_TRUE(t.exists("m") && t.exists("f"));
    EXPECT_FALSE(t.exists("free"));
    EXPECT_FALSE(t.exists("source"));
}
