// A clean under the limits people have: few open files, and another clean
// of the same tree at the same time.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "cli/process.h"
#include "cli/sample.h"
#include "support/fixture.h"
#include "support/waiting.h"

using clitest::Result;
using clitest::run_piped;
using clitest::StateHome;
using edtest::TempTree;

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

// `edclean clean --yes` of dirs with the journals in s, and `extra` before
// the DIRs.
Result clean(const StateHome &s, const std::vector<std::string> &extra, const std::vector<std::string> &dirs,
             const clitest::Setup &setup = {}, Env env = {}) {
    std::vector<std::string> args = {"clean", "--yes"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), dirs.begin(), dirs.end());
    for (const auto &e : s.env()) env.push_back(e);
    return run_piped({args, "", "", env, {}}, setup);
}

// Runs a clean of dir whose scan is held until it is sent SIGTERM, and
// body(its pid) once it holds its locks; then ends it, which removes
// nothing.
void while_held(const StateHome &s, const std::string &dir, const std::function<void(int pid)> &body) {
    TempTree marks;
    const std::string held = marks.path("held");
    clitest::Setup setup;
    setup.while_running = [&](int pid) {
        bool holding = edtest::eventually([&] { return edtest::lexists(held); });
        EXPECT_TRUE(holding) << "the held clean never began its scan";
        if (holding) body(pid);
        kill(pid, SIGTERM);
    };
    Result r = clean(s, {}, {dir}, setup, clitest::slow_calls_holding_scan(1, held));
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
}

// The process `pid` waits for a flock, as /proc/locks says ("N: -> FLOCK
// ADVISORY WRITE PID ...").
bool waits_for_a_lock(int pid) {
    std::ifstream in("/proc/locks");
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string number, arrow, kind, advisory, access;
        int holder = 0;
        if (words >> number >> arrow >> kind >> advisory >> access >> holder && arrow == "->" && holder == pid) {
            return true;
        }
    }
    return false;
}

std::string refusal(const std::string &dir, int pid) {
    return "edclean: cannot clean " + dir + ": another clean is running on this tree (pid " + std::to_string(pid) +
           "); --wait waits for it\n";
}

}  // namespace

// Twenty thousand directories of one file each, under a limit of open files
// that the program cannot raise: every entry goes.
TEST(CleanLimits, ManySmallDirectoriesGoWhateverTheOpenFileLimit) {
    for (rlim_t limit : {rlim_t{64}, rlim_t{1024}}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        TempTree t;
        StateHome s;
        for (int d = 0; d < 20000; d++) t.file("d" + std::to_string(d) + "/f");
        clitest::Setup setup;
        setup.before_exec = [limit] {
            rlimit rl{limit, limit};
            return setrlimit(RLIMIT_NOFILE, &rl) == 0;
        };
        Result r = clean(s, {"--quiet"}, {t.root()}, setup);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err.substr(0, 600), "");
        EXPECT_NE(r.out.find("Removed 20,000 of 20,000 directories and 20,000 of 20,000 files."), std::string::npos)
            << r.out;
        EXPECT_TRUE(edtest::names_in(t.root()).empty());
    }
}

// A clean whose DIR is, or lies inside or above, a running clean's DIR is
// refused, naming the process that holds the tree; one beside it, or one
// told --no-lock, goes ahead.
TEST(CleanLock, AnOverlappingCleanIsRefusedWithTheHoldersPid) {
    struct Row {
        const char *held, *other;
        std::vector<std::string> extra;
        bool refused;
    } rows[] = {
        {"", "", {}, true},
        {"a", "", {}, true},
        {"", "a", {}, true},
        {"a", "b", {}, false},
        {"", "", {"--no-lock"}, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string("held '") + row.held + "', then '" + row.other + "'");
        TempTree t;
        StateHome s;
        t.file("a/z");
        t.file("b/z");
        const std::string other = t.path(row.other);
        while_held(s, t.path(row.held), [&](int pid) {
            Result r = clean(s, row.extra, {other});
            if (row.refused) {
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.err, refusal(other, pid));
                EXPECT_TRUE(t.exists("a/z") && t.exists("b/z"));
            } else {
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_FALSE(t.exists("b/z"));
            }
        });
    }
}

// With --wait a clean says what it waits for, and removes once the other
// has ended.
TEST(CleanLock, AWaitingCleanGoesOnceTheRunningOneEnds) {
    TempTree t;
    StateHome s;
    t.file("a/z");
    Result waited;
    int held_by = 0;
    std::atomic<int> waiter{0};
    std::thread other;
    while_held(s, t.root(), [&](int pid) {
        held_by = pid;
        other = std::thread([&] {
            clitest::Setup setup;
            setup.while_running = [&](int p) { waiter = p; };
            waited = clean(s, {"--wait"}, {t.root()}, setup);
        });
        EXPECT_TRUE(edtest::eventually([&] { return waiter && waits_for_a_lock(waiter); }));
    });
    other.join();
    EXPECT_EQ(waited.status, 0);
    EXPECT_EQ(waited.err,
              "edclean: waiting, since another clean is running on this tree (pid " + std::to_string(held_by) + ")\n");
    EXPECT_FALSE(t.exists("a"));
}

// A directory that cannot be locked (here: one above the DIR that the user
// may pass through but not read) is warned about, and the clean goes on.
TEST(CleanLock, ADirectoryThatCannotBeLockedIsWarnedAboutAndTheCleanGoesOn) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
    TempTree t;
    t.file("pass/mine/z");
    chmod(t.root().c_str(), 0755);
    chmod(t.path("pass").c_str(), 0711);
    chown(t.path("pass/mine").c_str(), 65534, 65534);
    chown(t.path("pass/mine/z").c_str(), 65534, 65534);
    clitest::Setup as_nobody;
    as_nobody.before_exec = [] { return setgid(65534) == 0 && setuid(65534) == 0; };
    Result r =
        run_piped({{"clean", "--yes", "--no-journal", "--quiet", t.path("pass/mine")}, "", "", {}, {}}, as_nobody);
    ASSERT_NE(r.status, clitest::kSetupFailed) << "cannot become nobody";
    if (r.status == clitest::kUnreachable) GTEST_SKIP() << "user nobody cannot run " EDCLEAN_CLI;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "edclean: cannot lock " + t.path("pass") + " against other cleans (Permission denied); going on\n");
    EXPECT_FALSE(t.exists("pass/mine/z"));
}

// Two cleans of one tree started at the same moment: one journal holds all
// that went, so one restore brings back everything.
TEST(CleanLock, TwoCleansStartedTogetherAreUndoneByOneRestore) {
    TempTree t;
    StateHome s;
    for (int d = 0; d < 300; d++) {
        t.file("d" + std::to_string(d) + "/data", "x");
        t.dir("d" + std::to_string(d) + "/c/c");
        for (int f = 0; f < 30; f++) t.file("d" + std::to_string(d) + "/z" + std::to_string(f));
    }
    const clitest::Names before = clitest::names_under(t.root());
    Result runs[2];
    std::atomic<int> ready{0};
    std::thread both[2];
    for (int i = 0; i < 2; i++) {
        both[i] = std::thread([&, i] {
            for (ready++; ready < 2;) std::this_thread::yield();
            runs[i] = clean(s, {"--quiet"}, {t.root()});
        });
    }
    for (std::thread &th : both) th.join();
    for (const Result &r : runs) std::printf("a clean exited %d: %s", r.status, r.err.substr(0, 200).c_str());
    ASSERT_EQ(clitest::names_under(t.root()).size(), 600u) << "the data files and their directories stay";
    Result back = run_piped({{"restore"}, "", "", s.env(), {}});
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(clitest::names_under(t.root()), before);
}
