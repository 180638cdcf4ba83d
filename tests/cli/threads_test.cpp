// The edclean program's --threads: the pool that warms the caches changes
// nothing in what the program finds or prints, and --threads 0 starts none.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>

#include "cli/process.h"
#include "support/fixture.h"

using clitest::Result;
using clitest::run_piped;
using edtest::TempTree;

namespace {

// Hidden entries, links (out of the tree, up the tree, dangling), empty
// chains, zero-byte files and data.
void plant(TempTree &t, const std::string &outside) {
    for (int i = 0; i < 20; i++) {
        const std::string d = "d" + std::to_string(i) + "/";
        t.chain(d + "chain", i % 4);
        t.file(d + "zero");
        if (i % 3 == 0) t.file(d + "data", "x");
        if (i % 4 == 0) t.dir(d + ".cache/empty");
        if (i % 5 == 0) t.link(d + "out", outside);
        if (i % 6 == 0) t.link(d + "up", "..");
        if (i % 7 == 0) t.link(d + "dangling", "missing");
        if (i % 2 == 0) t.dir(d + "node_modules/pkg/empty");
    }
}

// How many times the directory at path itself is opened while fn runs.
int opens_during(const std::string &path, const std::function<void()> &fn) {
    int in = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (in < 0 || inotify_add_watch(in, path.c_str(), IN_OPEN) < 0) return -1;
    fn();
    int opens = 0;
    alignas(struct inotify_event) char buf[4096];
    for (ssize_t n; (n = read(in, buf, sizeof buf)) > 0;) {
        for (ssize_t pos = 0; pos < n;) {
            auto *e = reinterpret_cast<struct inotify_event *>(buf + pos);
            pos += static_cast<ssize_t>(sizeof *e + e->len);
            if ((e->mask & IN_OPEN) && e->len == 0) opens++;  // the directory itself, not an entry in it
        }
    }
    close(in);
    return opens;
}

std::vector<std::pair<std::string, std::string>> slow_scan_env() {
    const char *asan = std::getenv("ASAN_OPTIONS");
    return {{"LD_PRELOAD", EDCLEAN_SLOW_SCAN},
            {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"}};
}

}  // namespace

// The same output, byte for byte, without the pool and with pools of
// several sizes, for every kind of output and rule, over several rounds.
TEST(CliThreads, ThePoolChangesNothingInTheOutput) {
    TempTree out;
    out.dir("empty");
    out.file("zero");
    TempTree t;
    plant(t, out.root());
    const std::vector<std::vector<std::string>> requests = {
        {"scan", "--json"},
        {"scan", "--json", "--hidden"},
        {"scan", "--hidden", "--exclude", "node_modules", "--exclude", "d1*/chain"},
        {"scan", "--paths", "--hidden", "--no-default-excludes", "-x"},
        {"scan", "--no-zero-files", "--exclude", "[de]*"},
        {"clean", "--dry-run", "--hidden"},
    };
    for (const auto &request : requests) {
        std::vector<std::string> args = request;
        args.insert(args.end(), {"--threads", "0", t.root()});
        Result alone = run_piped({args, "", "", {}, {}});
        ASSERT_EQ(alone.status, 0) << alone.err;
        ASSERT_FALSE(alone.out.empty());
        for (const char *threads : {"1", "3", "8"}) {
            for (int round = 0; round < 3; round++) {
                args[args.size() - 2] = threads;
                Result with_pool = run_piped({args, "", "", {}, {}});
                SCOPED_TRACE(args[0] + " " + args[1] + " with " + threads + " threads, round " + std::to_string(round));
                EXPECT_EQ(with_pool.status, alone.status);
                EXPECT_EQ(with_pool.out, alone.out);
                EXPECT_EQ(with_pool.err, alone.err);
            }
        }
    }
    // The default number of threads as well.
    Result alone = run_piped({{"scan", "--json", "--threads", "0", t.root()}, "", "", {}, {}});
    Result by_default = run_piped({{"scan", "--json", t.root()}, "", "", {}, {}});
    EXPECT_EQ(by_default.out, alone.out);
}

// Each scan here takes a second longer than it needs, so a pool has time to
// read the whole small tree: then a directory inside is opened twice (the
// pool, the library), and only once with --threads 0. It holds only an
// empty directory, so the policy judges it by the scan's listing without
// reading it.
TEST(CliThreads, ThreadsZeroStartsNoPool) {
    TempTree t;
    t.dir("inside/empty");
    for (const auto &[count, want] : std::vector<std::pair<std::string, int>>{{"0", 1}, {"2", 2}}) {
        // clang 14 cannot capture a structured binding in a lambda.
        const std::string threads = count;
        SCOPED_TRACE("--threads " + threads);
        Result r;
        int opens = opens_during(t.path("inside"), [&] {
            r = run_piped({{"scan", "--threads", threads, t.root()}, "", "", slow_scan_env(), {}});
        });
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(opens, want);
    }
}

TEST(CliThreads, ABadCountIsAUsageError) {
    TempTree t;
    const std::string bad = "--threads needs a number from 0 to 256";
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"scan", "--threads"}, "option '--threads' needs a value"},
        {{"scan", "--threads", "x", "."}, bad + ", not 'x'"},
        {{"scan", "--threads", "-1", "."}, bad + ", not '-1'"},
        {{"scan", "--threads", "257", "."}, bad + ", not '257'"},
        {{"scan", "--threads", "1000", "."}, bad + ", not '1000'"},
        {{"scan", "--threads", "", "."}, bad + ", not ''"},
        {{"scan", "--threads=1x", "."}, bad + ", not '1x'"},
    };
    for (const auto &[args, message] : cases) {
        Result r = run_piped({args, t.root(), "", {}, {}});
        EXPECT_EQ(r.status, 2) << args.back();
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    }
    for (const char *good : {"--threads=4", "--threads=0", "--threads=256"}) {
        Result r = run_piped({{"scan", good, "."}, t.root(), "", {}, {}});
        EXPECT_EQ(r.status, 0) << good << ": " << r.err;
    }
}
