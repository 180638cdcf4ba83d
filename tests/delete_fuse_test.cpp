// Zero-byte-file removal on a FUSE file system that refuses to rename
// without replacing, as many do: FUSE sends a rename or an unlink by name,
// so the last check and a removal by name are two steps, and the file
// system's other side may exchange a data file into the name between them.
// Runs as root in a child with a private mount namespace holding the FUSE
// mount (tests/fuse/passthrough.c over a scratch directory); skips with the
// reason where that cannot be had.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "edclean.h"
#include "support/fixture.h"
#include "support/messages.h"
#include "support/mount_ns.h"
#include "support/waiting.h"

namespace {

using edtest::json_array;
using edtest::TempTree;
using Clock = std::chrono::steady_clock;

constexpr int kCannot = 77;  // the child's status when FUSE cannot be had
constexpr int kMaxRounds = 1000;
constexpr auto kMaxTime = std::chrono::seconds(4);
// On a crowded machine the race goes on past kMaxTime, up to this, until
// the library's last step has refused at least once.
constexpr auto kMaxTimeToSeeTheRefusal = std::chrono::seconds(20);
constexpr long kMaxWindowNs = 1000000000;
constexpr off_t kContent = 4096;

// Why this test cannot run here, or "".
std::string why_not() {
#ifndef EDCLEAN_TEST_PASSTHROUGH
    return "built without libfuse3 (the passthrough file system)";
#else
    if (geteuid() != 0) return "needs root to mount a FUSE file system in a namespace of its own";
    if (access("/dev/fuse", R_OK | W_OK) != 0) return "no usable /dev/fuse";
    return "";
#endif
}

off_t size_of(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
}

// The passthrough file system of backing, mounted on mnt in this process's
// namespace until the scope ends; option, when not null, is passed to it.
class FuseMount {
public:
    FuseMount(const std::string &backing, const std::string &mnt, const char *option) : mnt_(mnt) {
#ifdef EDCLEAN_TEST_PASSTHROUGH
        std::fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            execl(EDCLEAN_TEST_PASSTHROUGH, EDCLEAN_TEST_PASSTHROUGH, backing.c_str(), mnt.c_str(), option, nullptr);
            _exit(127);
        }
        for (int i = 0; i < 500 && pid_ > 0 && !edtest::is_mount_root(mnt); i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
#endif
    }
    ~FuseMount() {
        umount2(mnt_.c_str(), MNT_DETACH);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool mounted() const { return edtest::is_mount_root(mnt_); }

private:
    std::string mnt_;
    pid_t pid_ = -1;
};

// Runs fn in a child with a private mount namespace holding the mount.
int with_fuse(const TempTree &t, const std::function<bool(const std::string &backing, const std::string &mnt)> &fn,
              const char *option = nullptr) {
    const std::string backing = t.path("backing"), mnt = t.path("mnt");
    return edtest::in_child([&] {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            _exit(kCannot);
        }
        FuseMount fuse(backing, mnt, option);
        if (!fuse.mounted()) {
            std::fprintf(stderr, "the passthrough file system did not mount\n");
            _exit(kCannot);
        }
        edtest::register_roots({mnt});
        return fn(backing, mnt);
    });
}

// On such a file system zero-byte files are kept and empty directories go.
TEST(DeleteFuse, ZeroByteFilesAreKeptAndEmptyDirectoriesRemoved) {
    std::string why = why_not();
    if (!why.empty()) GTEST_SKIP() << why;
    TempTree t;
    t.dir("backing/d");
    t.file("backing/z");
    t.dir("mnt");
    int status = with_fuse(t, [](const std::string &, const std::string &mnt) {
        int files = edclean_delete_files(json_array({mnt + "/z"}).c_str());
        std::string msg = edclean_last_error();
        int dirs = edclean_delete_dirs(json_array({mnt + "/d"}).c_str());
        if (files == 0 && msg == edtest::messages::kCannotRemoveSafely && dirs == 1) return true;
        std::fprintf(stderr, "files: %d \"%s\", dirs: %d \"%s\"\n", files, msg.c_str(), dirs, edclean_last_error());
        return false;
    });
    if (status == kCannot) GTEST_SKIP() << "a FUSE mount in a namespace of its own was refused";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(size_of(t.path("backing/z")), 0);
    EXPECT_EQ(size_of(t.path("backing/d")), -1);
}

// Where the file system's server decides what rmdir does, and its rmdir
// takes the files inside along, a listed directory that holds a data file
// is read and kept, never handed to rmdir.
TEST(DeleteFuse, ADirectoryHoldingDataIsNeverHandedToAServersRmdir) {
    std::string why = why_not();
    if (!why.empty()) GTEST_SKIP() << why;
    TempTree t;
    t.file("backing/d/data", "data");
    t.dir("backing/e");
    t.dir("mnt");
    int status = with_fuse(
        t,
        [](const std::string &, const std::string &mnt) {
            int dirs = edclean_delete_dirs(json_array({mnt + "/d", mnt + "/e"}).c_str());
            std::string msg = edclean_last_error();
            if (dirs == 1 && msg == edtest::messages::kNotEmpty) return true;
            std::fprintf(stderr, "dirs: %d \"%s\"\n", dirs, msg.c_str());
            return false;
        },
        "--rmdir-takes-files");
    if (status == kCannot) GTEST_SKIP() << "a FUSE mount in a namespace of its own was refused";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(size_of(t.path("backing/d/data")), 4);
    EXPECT_EQ(size_of(t.path("backing/e")), -1);
}

// How long one refused removal of the zero-byte file mnt/z takes, in
// nanoseconds: the longest of a few, at least 20 microseconds.
long removal_ns(const std::string &z, const std::string &mnt) {
    long longest = 20000;
    for (int i = 0; i < 8; i++) {
        unlink(z.c_str());
        edtest::make_sized_file(z, 0);
        auto start = Clock::now();
        edclean_delete_files(json_array({mnt + "/z"}).c_str());
        longest =
            std::max<long>(longest, std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
    }
    unlink(z.c_str());
    return longest;
}

// Each round the backing side exchanges a data file with the zero-byte file
// "z", once, at a random moment within the time a removal takes, while the
// library removes mnt/z; a round in which neither name holds the data any
// more removed it. The race is real only if some exchange came after the
// library's last step, which then refused the name it cannot remove
// safely: a machine that got busier after the removal was timed may make
// every exchange come before it, so until then the moment is drawn from a
// window twice as long every 32 rounds. Bounded in rounds and seconds; the
// counts are printed.
TEST(DeleteFuse, ADataFileExchangedInOnTheBackingSideIsNeverRemoved) {
    std::string why = why_not();
    if (!why.empty()) GTEST_SKIP() << why;
    TempTree t;
    t.dir("backing");
    t.dir("mnt");
    int status = with_fuse(t, [](const std::string &backing, const std::string &mnt) {
        const std::string z = backing + "/z", data = backing + "/data";
        long window_ns = removal_ns(z, mnt);
        std::minstd_rand rng(19);
        int rounds = 0, removed = 0, data_removed = 0, refused_unsafe = 0;
        std::map<std::string, int> refusals;
        const edtest::RaceTime time(kMaxTime, kMaxTimeToSeeTheRefusal);
        for (; rounds < kMaxRounds && time.go_on(refused_unsafe > 0); rounds++) {
            if (refused_unsafe == 0 && rounds % 32 == 31) window_ns = std::min(2 * window_ns, kMaxWindowNs);
            if (!edtest::make_sized_file(z, 0) || !edtest::make_sized_file(data, kContent)) return false;
            const long delay_ns = static_cast<long>(rng() % static_cast<unsigned long>(window_ns));
            std::thread exchanger([&] {
                std::this_thread::sleep_for(std::chrono::nanoseconds(delay_ns));
                renameat2(AT_FDCWD, z.c_str(), AT_FDCWD, data.c_str(), RENAME_EXCHANGE);
            });
            int n = edclean_delete_files(json_array({mnt + "/z"}).c_str());
            exchanger.join();
            removed += n == 1;
            if (n != 1) refusals[edclean_last_error()]++;
            refused_unsafe += n != 1 && std::string(edclean_last_error()) == edtest::messages::kCannotRemoveSafely;
            data_removed += size_of(z) != kContent && size_of(data) != kContent;
            unlink(z.c_str());
            unlink(data.c_str());
        }
        std::printf("fuse exchange race: %d rounds, %d removed, %d data files removed (exchange within %ld ns)\n",
                    rounds, removed, data_removed, window_ns);
        for (const auto &[msg, count] : refusals) std::printf("  %d refused \"%s\"\n", count, msg.c_str());
        std::fflush(stdout);
        return data_removed == 0 && refused_unsafe > 0;
    });
    if (status == kCannot) GTEST_SKIP() << "a FUSE mount in a namespace of its own was refused";
    EXPECT_EQ(status, 0) << "a data file was removed, or the refusal never ran";
}

}  // namespace
