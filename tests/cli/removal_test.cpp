// How edclean clean removes: its workers, what a signal does mid-run, and
// what its journal holds when the run is cut short.
#include <dirent.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "cli/process.h"
#include "cli/sample.h"
#include "support/fixture.h"

using clitest::Result;
using clitest::run_piped;
using edtest::TempTree;

namespace {

using Names = std::set<std::string>;
using Env = std::vector<std::pair<std::string, std::string>>;

Names *g_names = nullptr;
size_t g_skip = 0;

int add_name(const char *path, const struct stat *, int, struct FTW *) {
    if (std::strlen(path) > g_skip) g_names->insert(path + g_skip);
    return 0;
}

// Every entry below root, by path relative to it; never follows a link.
Names names_under(const std::string &root) {
    Names out;
    g_names = &out;
    g_skip = root.size() + 1;
    nftw(root.c_str(), add_name, 64, FTW_PHYS);
    g_names = nullptr;
    return out;
}

// The entries whose name begins with the removal's aside prefix.
Names aside_entries(const Names &names) {
    Names out;
    for (const std::string &n : names) {
        size_t slash = n.rfind('/');
        if (n.compare(slash == std::string::npos ? 0 : slash + 1, 9, ".edclean-") == 0) out.insert(n);
    }
    return out;
}

// True once a journal in s holds the outcome of a removal: a batch is done.
bool has_outcome(const clitest::StateHome &s) {
    for (const std::string &j : s.journals()) {
        std::ifstream in(j);
        std::stringstream text;
        text << in.rdbuf();
        if (text.str().find("\"outcome\"") != std::string::npos) return true;
    }
    return false;
}

// dirs directories of files zero-byte files each.
void plant_files(TempTree &t, int dirs, int files) {
    for (int d = 0; d < dirs; d++) {
        for (int f = 0; f < files; f++) t.file("d" + std::to_string(d) + "/f" + std::to_string(f));
    }
}

}  // namespace

// The last lines of a program's output, for a failure message.
std::string tail_of(const std::string &out) {
    return out.size() > 600 ? "..." + out.substr(out.size() - 600) : out;
}

// SIGINT, SIGTERM and SIGHUP in the middle of the removal, with one worker
// and with several: the batches in hand are finished, the summary printed,
// and the status is 128 plus the signal. No file is left under an aside
// name, and a restore gives back everything that went. The time from the
// signal to the exit is printed.
TEST(RemovalSignals, EachStopSignalFinishesTheBatchInHandAndSaysWhatWasRemoved) {
    struct Case {
        int sig;
        const char *workers;
    } cases[] = {{SIGINT, "1"}, {SIGTERM, "4"}, {SIGHUP, "2"}, {SIGTERM, "1"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.sig)) + ", " + c.workers + " workers");
        TempTree t;
        clitest::StateHome s;
        plant_files(t, 8, 2500);
        const Names before = names_under(t.root());
        std::atomic<long long> sent_ns{0};
        clitest::Setup setup;
        setup.while_running = [&](int pid) {
            for (int i = 0; i < 20000 && !has_outcome(s); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            sent_ns = std::chrono::steady_clock::now().time_since_epoch().count();
            kill(pid, c.sig);
        };
        Result r = run_piped({{"clean", "--yes", "--threads", c.workers, t.root()}, "", "", s.env(), {}}, setup);
        long long stop_ns = std::chrono::steady_clock::now().time_since_epoch().count() - sent_ns;
        std::printf("%s, %s workers: exited %.1f ms after the signal\n", strsignal(c.sig), c.workers,
                    static_cast<double>(stop_ns) / 1e6);
        EXPECT_EQ(r.status, 128 + c.sig) << tail_of(r.out) << r.err;
        EXPECT_NE(r.out.find("\nRemoved "), std::string::npos) << tail_of(r.out);
        EXPECT_NE(r.err.find("edclean: interrupted: nothing more was removed\n"), std::string::npos) << r.err;
        const Names after = names_under(t.root());
        EXPECT_EQ(aside_entries(after), Names{});
        EXPECT_LT(after.size(), before.size()) << "nothing was removed before the signal";
        EXPECT_GT(after.size(), 8u) << "the signal came after the last removal";
        Result back = run_piped({{"restore"}, "", "", s.env(), {}});
        EXPECT_EQ(back.status, 0) << back.out << back.err;
        EXPECT_EQ(names_under(t.root()), before);
    }
}
