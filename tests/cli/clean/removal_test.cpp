// How edclean clean removes: its workers, what a signal does mid-run, and
// what its journal holds when the run is cut short.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

using clitest::Names;
using clitest::names_under;
using Env = std::vector<std::pair<std::string, std::string>>;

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
std::string tail_of(const std::string &out) { return out.size() > 600 ? "..." + out.substr(out.size() - 600) : out; }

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
            for (int i = 0; i < 20000 && !has_outcome(s); i++)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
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

namespace {

// The environment that preloads a library into the program, for a
// sanitizer build too.
Env preloading(const char *library, Env env) {
    const char *asan = std::getenv("ASAN_OPTIONS");
    env.push_back({"LD_PRELOAD", library});
    env.push_back({"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"});
    return env;
}

std::string slurp(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The paths of the entry records of a journal's text.
Names recorded_paths(const std::string &journal, const std::string &root) {
    Names out;
    const std::string key = "\"path\":\"" + root + "/";
    for (size_t at = journal.find(key); at != std::string::npos; at = journal.find(key, at + 1)) {
        size_t begin = at + key.size();
        out.insert(journal.substr(begin, journal.find('"', begin) - begin));
    }
    return out;
}

}  // namespace

// When the journal cannot be forced to the disk, nothing of the batch it
// was to record is removed: the run stops with the reason, and a restore
// gives back what the batches before it removed. The third fdatasync (after
// the header's and the first batch's) fails; the inner directories are the
// first batch, the middle ones the second (of one worker, so that the
// batches and their flushes come in that order).
TEST(RemovalJournal, AFailedFlushStopsTheRunBeforeTheBatchItWasToRecord) {
    TempTree t;
    clitest::StateHome s;
    t.file("keep", "data");
    for (int i = 0; i < 5; i++) t.dir("a" + std::to_string(i) + "/b/c");
    const Names before = names_under(t.root());
    Env env = preloading(EDCLEAN_FAIL_SYNC, s.env());
    env.push_back({"EDCLEAN_TEST_FAIL_SYNC_AT", "3"});
    Result r = run_piped({{"clean", "--yes", "--threads", "1", t.root()}, "", "", env, {}});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("edclean: nothing more was removed: cannot flush the journal "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(": Input/output error\n"), std::string::npos) << r.err;
    Names gone;
    for (const std::string &n : before) {
        if (!names_under(t.root()).count(n)) gone.insert(n);
    }
    EXPECT_EQ(gone, (Names{"a0/b/c", "a1/b/c", "a2/b/c", "a3/b/c", "a4/b/c"}));
    ASSERT_EQ(s.journals().size(), 1u);
    const std::string journal = slurp(s.journals()[0]);
    for (const std::string &g : gone) EXPECT_TRUE(recorded_paths(journal, t.root()).count(g)) << g;
    Result back = run_piped({{"restore"}, "", "", s.env(), {}});
    EXPECT_EQ(back.status, 0) << back.out << back.err;
    EXPECT_EQ(names_under(t.root()), before);
}

// A journal that breaks in the only round: the run says so once, on
// standard error, and fails. With one empty directory the header's
// fdatasync is the first, the batch's record the second (it fails: nothing
// is removed and the empty journal goes), and the flush of the outcomes
// after the round the third (it fails: the directory is gone, and the
// journal that records it stays).
TEST(RemovalJournal, AJournalThatBreaksInTheLastRoundIsReportedOnce) {
    struct Case {
        const char *fail_at;
        bool removed;
    } cases[] = {{"2", false}, {"3", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("fdatasync failing from call ") + c.fail_at);
        TempTree t;
        clitest::StateHome s;
        t.dir("a");
        Env env = preloading(EDCLEAN_FAIL_SYNC, s.env());
        env.push_back({"EDCLEAN_TEST_FAIL_SYNC_AT", c.fail_at});
        Result r = run_piped({{"clean", "--yes", "--threads", "1", t.root()}, "", "", env, {}});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_EQ(clitest::occurrences(r.err, "cannot flush the journal "), 1u) << r.err;
        EXPECT_NE(r.err.find("edclean: nothing more was removed: cannot flush the journal "), std::string::npos)
            << r.err;
        EXPECT_EQ(names_under(t.root()).count("a"), c.removed ? 0u : 1u);
        ASSERT_EQ(s.journals().size(), c.removed ? 1u : 0u);
        if (c.removed) {
            EXPECT_TRUE(recorded_paths(slurp(s.journals()[0]), t.root()).count("a"));
        }
    }
}

// A directory of the tree swapped for a link to another directory during
// the clean (as its owner, another user, could): the entries below it are
// kept, and the journal never describes the directory the link leads to, so
// a restore can never make an entry with that directory's owner and mode.
TEST(RemovalJournal, ARecordNeverDescribesTheDirectoryALinkLeadsTo) {
    TempTree t, elsewhere, aside;
    clitest::StateHome s;
    t.file("notes.txt");
    t.file("keep", "data");
    t.dir("theirs/x");
    elsewhere.dir("x");
    ASSERT_EQ(chmod(elsewhere.path("x").c_str(), 02777), 0);
    Result r = clitest::run_on_terminal({{"clean", t.root()}, "", "y\n", s.env(), {}}, "[y/N] ", [&] {
        ASSERT_EQ(rename(t.path("theirs").c_str(), aside.path("theirs").c_str()), 0);
        t.link("theirs", elsewhere.root());
    });
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("kept theirs/x: "), std::string::npos) << r.out;
    ASSERT_EQ(s.journals().size(), 1u) << r.out;
    const std::string journal = slurp(s.journals()[0]);
    EXPECT_EQ(journal.find("\"mode\":\"2777\""), std::string::npos) << journal;
    EXPECT_EQ(recorded_paths(journal, t.root()), Names{"notes.txt"}) << journal;
    ASSERT_EQ(unlink(t.path("theirs").c_str()), 0);
    Result back = run_piped({{"restore"}, "", "", s.env(), {}});
    EXPECT_EQ(back.status, 0) << back.out << back.err;
    EXPECT_FALSE(t.exists("theirs")) << "a restore made a directory that was never removed";
    struct stat st {};
    EXPECT_TRUE(lstat(elsewhere.path("x").c_str(), &st) == 0 && (st.st_mode & 07777) == 02777);
}

namespace {

constexpr int kSkip = 77;

bool run(const std::string &command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// In a private mount namespace: a fresh ext4 file system on a file below
// dir, mounted on dir/mnt. Exits the child with kSkip, saying why on
// standard error, when that cannot be.
std::string mount_scratch_ext4(const TempTree &dir) {
    const std::string img = dir.path("fs.img"), mnt = dir.path("mnt");
    auto skip = [](const char *step) {
        std::fprintf(stderr, "cannot %s: %s\n", step, std::strerror(errno));
        _exit(kSkip);
    };
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        skip("enter a private mount namespace");
    }
    int fd = open(img.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 || ftruncate(fd, 512 << 20) != 0 || close(fd) != 0) skip("make the file for the file system");
    if (mkdir(mnt.c_str(), 0700) != 0 || !run("mkfs.ext4 -q -F -N 131072 " + img)) skip("run mkfs.ext4");
    if (!run("mount -o loop,commit=1 " + img + " " + mnt)) skip("mount the file system on a loop device");
    return mnt;
}

// Counts of a crashed run, printed by the test.
struct CrashCounts {
    size_t listed = 0, removed = 0, recorded = 0, outcomes = 0, unrecorded_removals = 0;
};

}  // namespace

// A power cut in the middle of a clean, with the tree and the journal on one
// ext4 file system: every removal that reached the disk is recorded in the
// journal that reached it, and a restore brings the whole tree back. The
// cut is made with the file system's shutdown call (which drops what was not
// yet written, as a crash would) once a batch is done; the file system is
// then mounted again; the cut comes at two moments. The file system commits
// every second, as a busy one would on its own. As root, in a private mount
// namespace; the counts are printed.
TEST(RemovalJournal, APowerCutLeavesEveryDurableRemovalInTheDurableJournal) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a loop file system";
    // On a slow machine the early cut may come before anything reached the
    // disk: the test is real only if some cut fell in the middle of the run.
    bool cut_mid_run = false;
    for (int delay_ms : {30, 300}) {
        SCOPED_TRACE("cut " + std::to_string(delay_ms) + " ms after the first batch");
        TempTree scratch;
        std::FILE *counts = std::tmpfile();
        int rc = edtest::in_child([&] {
            const std::string mnt = mount_scratch_ext4(scratch);
            const std::string tree = mnt + "/tree", state = mnt + "/state";
            for (int d = 0; d < 40; d++) {
                const std::string dir = tree + "/d" + std::to_string(d);
                if (!run("mkdir -p " + dir + " && cd " + dir + " && seq 1000 | sed 's/^/f/' | xargs touch")) {
                    std::fprintf(stderr, "cannot plant %s\n", dir.c_str());
                    return false;
                }
            }
            sync();
            const Names before = names_under(tree);
            clitest::Setup cut;
            cut.while_running = [&](int) {
                for (int i = 0; i < 20000; i++) {
                    std::string text;
                    if (std::unique_ptr<DIR, int (*)(DIR *)> d(opendir((state + "/edclean").c_str()), closedir); d) {
                        while (struct dirent *de = readdir(d.get())) {
                            if (de->d_name[0] != '.') text += slurp(state + "/edclean/" + de->d_name);
                        }
                    }
                    if (text.find("\"outcome\"") != std::string::npos) break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
                run("xfs_io -x -c shutdown " + mnt);
            };
            Env env = {{"XDG_STATE_HOME", state}, {"TZ", "UTC"}};
            run_piped({{"clean", "--yes", "--threads", "2", tree}, "", "", env, {}}, cut);
            if (!run("umount " + mnt) || !run("mount -o loop,commit=1 " + scratch.path("fs.img") + " " + mnt)) {
                std::fprintf(stderr, "cannot mount the file system again after the cut\n");
                return false;
            }
            const Names after = names_under(tree);
            std::string journal;
            std::unique_ptr<DIR, int (*)(DIR *)> d(opendir((state + "/edclean").c_str()), closedir);
            while (struct dirent *de = d ? readdir(d.get()) : nullptr) {
                if (de->d_name[0] != '.') journal += slurp(state + "/edclean/" + de->d_name);
            }
            const Names recorded = recorded_paths(journal, tree);
            CrashCounts c{before.size() - 40, 0, recorded.size(), clitest::occurrences(journal, "\"outcome\""), 0};
            for (const std::string &n : before) {
                if (after.count(n)) continue;
                c.removed++;
                if (!recorded.count(n)) c.unrecorded_removals++;
            }
            Result back = run_piped({{"restore"}, "", "", env, {}});
            const Names now = names_under(tree);
            bool restored = now == before;
            for (const std::string &n : now) {
                if (!before.count(n)) std::fprintf(stderr, "after the restore, also: %s\n", n.c_str());
            }
            for (const std::string &n : before) {
                if (!now.count(n)) std::fprintf(stderr, "after the restore, still missing: %s\n", n.c_str());
            }
            if (back.status != 0) std::fprintf(stderr, "restore:\n%s%s", back.out.c_str(), back.err.c_str());
            std::fprintf(counts, "%zu %zu %zu %zu %zu %d %d\n", c.listed, c.removed, c.recorded, c.outcomes,
                         c.unrecorded_removals, back.status, restored);
            std::fflush(counts);
            run("umount " + mnt);
            return true;
        });
        if (rc == kSkip) GTEST_SKIP() << "cannot make and mount an ext4 file system on a loop device here";
        ASSERT_EQ(rc, 0);
        std::rewind(counts);
        CrashCounts c;
        int restore_status = -1, restored = 0;
        ASSERT_EQ(std::fscanf(counts, "%zu %zu %zu %zu %zu %d %d", &c.listed, &c.removed, &c.recorded, &c.outcomes,
                              &c.unrecorded_removals, &restore_status, &restored),
                  7);
        std::fclose(counts);
        std::printf(
            "power cut %d ms after the first batch: %zu files listed, %zu removals durable, %zu records and %zu outcomes durable, "
            "%zu removals without a record\n",
            delay_ms, c.listed, c.removed, c.recorded, c.outcomes, c.unrecorded_removals);
        cut_mid_run = cut_mid_run || (c.removed > 0 && c.removed < c.listed);
        EXPECT_EQ(c.unrecorded_removals, 0u);
        EXPECT_EQ(restore_status, 0);
        EXPECT_TRUE(restored) << "the restore did not bring the tree back";
    }
    EXPECT_TRUE(cut_mid_run) << "no cut came after some removals had reached the disk and before the last";
}

// Under a limit on its address space (ulimit -v), from too little to scan
// to enough for the whole clean, the program never dies of a signal: it
// ends 0, or 1 saying "out of memory"; whenever something went, the summary
// is printed; and a restore gives back exactly what went. The limits grow
// by a quarter from 32 MiB until a clean goes through; some of them must
// cut the removal short, or the test proved nothing.
TEST(RemovalMemory, ACleanThatRunsOutOfMemorySaysSoAndARestoreGivesBackWhatWent) {
#ifdef EDCLEAN_SANITIZED
    GTEST_SKIP() << "the address sanitizer's shadow memory does not fit under a limit on the address space";
#endif
    int cut_short = 0;
    bool went_through = false;
    for (double mib = 32; mib < 2048 && !went_through; mib *= 1.25) {
        SCOPED_TRACE(std::to_string(static_cast<int>(mib)) + " MiB of address space");
        TempTree t;
        clitest::StateHome s;
        for (int d = 0; d < 1500; d++) {
            t.file("d" + std::to_string(d) + "/data", "x");
            t.chain("d" + std::to_string(d), 2, "c");
            for (int f = 0; f < 6; f++) t.file("d" + std::to_string(d) + "/z" + std::to_string(f));
        }
        const Names before = names_under(t.root());
        clitest::Setup setup;
        const rlim_t limit = static_cast<rlim_t>(mib * 1024 * 1024);
        setup.before_exec = [limit] {
            struct rlimit rl {
                limit, limit
            };
            return setrlimit(RLIMIT_AS, &rl) == 0;
        };
        Result r = run_piped({{"clean", "--yes", "-q", "--threads", "4", t.root()}, "", "", s.env(), {}}, setup);
        ASSERT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status << "\n" << tail_of(r.out) << r.err;
        const bool changed = names_under(t.root()) != before;
        if (r.status == 1 && changed) {
            cut_short++;
            EXPECT_NE(r.err.find("edclean: out of memory: nothing more was removed"), std::string::npos) << r.err;
        }
        if (changed) {
            EXPECT_NE(r.out.find("Removed "), std::string::npos) << tail_of(r.out) << r.err;
        }
        went_through = r.status == 0;
        std::printf("%4d MiB: status %d, %s\n", static_cast<int>(mib), r.status,
                    went_through ? "all removed"
                    : changed    ? "cut short"
                                 : "nothing removed");
        if (!changed) continue;
        Result back = run_piped({{"restore"}, "", "", s.env(), {}});
        EXPECT_EQ(back.status, 0) << back.out << back.err;
        EXPECT_EQ(names_under(t.root()), before);
    }
    EXPECT_TRUE(went_through) << "no limit up to 2 GiB let the clean go through";
    EXPECT_GT(cut_short, 0) << "no limit cut the removal short";
}
