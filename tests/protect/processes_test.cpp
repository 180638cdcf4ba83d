// What running programs use keeps its place: the table of what a process's
// working directory, root directory and open files keep; and the sweep of
// /proc, which sees a child's working directory and open file, never the
// sweeping process's own, and says what it cost on this machine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "protect/processes.h"
#include "support/fixture.h"

namespace {

std::string or_none(const char *s) { return s ? s : "(none)"; }

struct UseCase {
    const char *path;
    bool is_dir;
    const char *expected;
};

TEST(InUse, WorkingDirectoriesKeepTheirAncestorsRootsAndServicesKeepAllBelowOpenFilesKeepThemselves) {
    std::vector<edp::ProcessSeen> seen(4);
    seen[0] = {812, 1000, "vim", "/t/home/proj/empty", "/", {"/t/home/notes/open.log"}};
    seen[1] = {813, 105, "postgres", "/t/srv/pg", "/", {}};
    seen[2] = {814, 1000, "sh", "/", "/t/chroot", {}};
    seen[3] = {815, 1000, "unreadable", "", "", {}};
    edp::InUse use(seen, [](uid_t uid) { return uid < 1000; });
    const UseCase cases[] = {
        {"/t/home/proj/empty", true, "working directory of vim (pid 812)"},
        {"/t/home/proj", true, "working directory of vim (pid 812)"},
        {"/t/home/proj/empty/below", true, nullptr},
        {"/t/home/proj-old", true, nullptr},
        {"/t/home/pro", true, nullptr},
        {"/t/home/notes/open.log", false, "in use by vim (pid 812)"},
        {"/t/home/notes/other.log", false, nullptr},
        {"/t/home/notes", true, "in use by vim (pid 812)"},
        {"/t/srv/pg/pg_notify", true, "working directory of postgres (pid 813)"},
        {"/t/srv/pg/base/1/112", false, "working directory of postgres (pid 813)"},
        {"/t/srv/other", true, nullptr},
        {"/t/chroot/proc", true, "root directory of sh (pid 814)"},
        {"/t/chroot/tmp/x", false, "root directory of sh (pid 814)"},
        {"/t/elsewhere", true, nullptr},
    };
    for (const UseCase &c : cases) EXPECT_EQ(or_none(use.reason(c.path, c.is_dir)), or_none(c.expected)) << c.path;
}

TEST(InUse, TheSweepSeesAChildsWorkingDirectoryAndOpenFileButNotItsOwnCaller) {
    edtest::TempTree t;
    std::string cwd = t.dir("busy/empty");
    std::string open_file = t.file("held/open.log");
    ASSERT_EQ(chdir(t.path("").c_str()), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int fd = open(open_file.c_str(), O_RDONLY);
        if (fd < 0 || chdir(cwd.c_str()) != 0) _exit(1);
        pause();
        _exit(0);
    }
    std::vector<edp::ProcessSeen> seen;
    for (int round = 0; round < 200; round++) {  // until the child has moved in
        seen = edp::read_processes();
        auto it = std::find_if(seen.begin(), seen.end(), [&](const auto &p) { return p.pid == child; });
        if (it != seen.end() && it->cwd == cwd) break;
        usleep(10000);
    }
    auto start = std::chrono::steady_clock::now();
    seen = edp::read_processes();
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("one sweep of /proc: %zu processes in %.2f ms\n", seen.size(), ms);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(std::none_of(seen.begin(), seen.end(), [](const auto &p) { return p.pid == getpid(); }));
    edp::InUse use(seen, [](uid_t) { return false; });
    EXPECT_NE(use.reason(cwd, true), nullptr);
    EXPECT_NE(use.reason(t.path("busy"), true), nullptr);
    EXPECT_NE(use.reason(open_file, false), nullptr);
    EXPECT_NE(use.reason(t.path("held"), true), nullptr);
    // The test's own working directory is the tree's top: its caller's.
    EXPECT_EQ(use.reason(t.path("idle"), true), nullptr);
}

}  // namespace
