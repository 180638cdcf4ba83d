// The cache-warming pool of the edclean program: it reads exactly what the
// scan examines, nothing through a link, nothing for writing; it survives
// trees that change or cannot be read, stays within its bounds and stops
// when asked.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "pool/prefetch.h"
#include "support/fixture.h"

using edtest::TempTree;
using pool::Prefetch;
using pool::PrefetchConfig;
using pool::PrefetchStats;
using pool::Sharing;
using pool::WalkOptions;

namespace {

using PathSet = std::set<std::string>;

// Descriptors beyond the standard three open in the calling thread's
// table; the pool's threads have a table of their own
// ("/proc/thread-self/fd" shows theirs).
size_t open_fd_count(const char *dir = "/proc/self/fd") {
    size_t n = 0;
    DIR *d = opendir(dir);
    if (!d) return 0;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] != '.' && std::atoi(e->d_name) > 2 && std::atoi(e->d_name) != dirfd(d)) n++;
    }
    closedir(d);
    return n;
}

struct Walked {
    PathSet dirs;  // relative to the root; "" is the root
    PrefetchStats stats;
};

// Runs a pool on one root to the end and collects the directories it read.
Walked walk(const std::string &root, const WalkOptions &options, unsigned threads, Sharing sharing) {
    Walked w;
    std::mutex mu;
    PrefetchConfig config;
    config.threads = threads;
    config.sharing = sharing;
    config.on_dir = [&](const std::string &path) {
        std::lock_guard<std::mutex> lock(mu);
        w.dirs.insert(path == root ? "" : path.substr(root.size() + 1));
    };
    Prefetch pool({root}, options, std::move(config));
    w.stats = pool.wait();
    return w;
}

// A small tree with something for every rule: hidden entries, names and
// paths to exclude, a link to a tree outside, a file, a FIFO.
void plant_rules_tree(TempTree &t, const std::string &outside) {
    t.dir("a/b/c");
    t.file("a/f.txt", "x");
    t.file("a/empty");
    t.dir(".hidden/x");
    t.dir("node_modules/y");
    t.dir("build/x/cache/z");
    t.dir("build/y/keep");
    t.link("link", outside);
    ASSERT_EQ(mkfifo(t.path("fifo").c_str(), 0600), 0);
}

const PathSet kAllVisible = {"",      "a",       "a/b",           "a/b/c",           "node_modules", "node_modules/y",
                             "build", "build/x", "build/x/cache", "build/x/cache/z", "build/y",      "build/y/keep"};

PathSet without(PathSet s, const PathSet &gone) {
    for (const std::string &g : gone) s.erase(g);
    return s;
}

PathSet with(PathSet s, const PathSet &more) {
    s.insert(more.begin(), more.end());
    return s;
}

struct RulesCase {
    const char *what;
    WalkOptions options;
    PathSet dirs;      // directories read
    uint64_t entries;  // entries stat'ed
};

std::vector<RulesCase> rules_cases() {
    return {
        {"defaults", {}, kAllVisible, 15},
        {"hidden entries", {true, {}, false}, with(kAllVisible, {".hidden", ".hidden/x"}), 17},
        {"a plain name",
         {false, {"node_modules"}, false},
         without(kAllVisible, {"node_modules", "node_modules/y"}),
         13},
        {"a name glob", {false, {"b*"}, false}, {"", "a", "node_modules", "node_modules/y"}, 7},
        {"a character class", {false, {"[ab]*"}, false}, {"", "node_modules", "node_modules/y"}, 4},
        {"a path glob anchored at the root",
         {false, {"build/*/cache"}, false},
         without(kAllVisible, {"build/x/cache", "build/x/cache/z"}),
         13},
        {"a path glob over a middle level", {false, {"*/b/c"}, false}, without(kAllVisible, {"a/b/c"}), 14},
        {"a plain name at two depths, hidden on",
         {true, {"x"}, false},
         {"", "a", "a/b", "a/b/c", ".hidden", "node_modules", "node_modules/y", "build", "build/y", "build/y/keep"},
         13},
        {"a hidden name excluded, hidden on", {true, {".hidden"}, false}, kAllVisible, 15},
        {"a pattern that matches nothing", {false, {"nothing", "no/where", "*.none"}, false}, kAllVisible, 15},
    };
}

}  // namespace

// Every thread count and way of sharing reads the same directories and stats
// the same entries: those the scan examines under the same rules, and
// nothing behind the link.
TEST(Prefetch, ReadsWhatTheScanExaminesAndNothingMore) {
    TempTree out;
    out.dir("sub/deep");
    out.file("sub/data", "x");
    TempTree t;
    plant_rules_tree(t, out.root());
    struct Config {
        unsigned threads;
        Sharing sharing;
    };
    const Config configs[] = {{1, Sharing::steal}, {4, Sharing::steal}, {4, Sharing::shared_fifo}, {8, Sharing::steal}};
    size_t fds = open_fd_count();
    for (const RulesCase &c : rules_cases()) {
        for (const Config &cfg : configs) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(cfg.threads) + " threads, " +
                         (cfg.sharing == Sharing::steal ? "stealing" : "one queue"));
            Walked w = walk(t.root(), c.options, cfg.threads, cfg.sharing);
            EXPECT_EQ(w.dirs, c.dirs);
            EXPECT_EQ(w.stats.dirs_read, c.dirs.size());
            EXPECT_EQ(w.stats.entries, c.entries);
            EXPECT_EQ(w.stats.failed, 0u);
            EXPECT_EQ(w.stats.left, 0u);
            EXPECT_EQ(w.stats.threads, cfg.threads);
        }
    }
    EXPECT_EQ(open_fd_count(), fds) << "descriptors left open";
}

TEST(Prefetch, SeveralRootsAreAllRead) {
    TempTree t;
    t.dir("one/a");
    t.dir("two/b/c");
    std::mutex mu;
    PathSet seen;
    PrefetchConfig config;
    config.threads = 3;
    config.on_dir = [&](const std::string &p) {
        std::lock_guard<std::mutex> lock(mu);
        seen.insert(p);
    };
    Prefetch pool({t.path("one"), t.path("two")}, {}, std::move(config));
    EXPECT_EQ(pool.wait().dirs_read, 5u);
    EXPECT_EQ(seen, (PathSet{t.path("one"), t.path("one/a"), t.path("two"), t.path("two/b"), t.path("two/b/c")}));
}

// A root that is a symbolic link, or missing, or not a directory, is not
// read at all.
TEST(Prefetch, RootsThatAreNotDirectoriesAreNotRead) {
    TempTree out;
    out.dir("sub");
    TempTree t;
    t.link("link", out.root());
    t.file("file", "x");
    for (const char *rel : {"link", "missing", "file"}) {
        SCOPED_TRACE(rel);
        PrefetchConfig config;
        config.threads = 2;
        Prefetch pool({t.path(rel)}, {}, std::move(config));
        PrefetchStats s = pool.wait();
        EXPECT_EQ(s.dirs_read, 0u);
        EXPECT_EQ(s.entries, 0u);
        EXPECT_EQ(s.failed, 1u);
    }
}

namespace {

// Calls f with every event queued on the inotify descriptor in (opened
// with IN_NONBLOCK) until none is left.
template <class F>
void for_each_event(int in, F f) {
    alignas(struct inotify_event) char buf[64 * 1024];
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n <= 0) break;
        for (ssize_t pos = 0; pos < n;) {
            auto *e = reinterpret_cast<struct inotify_event *>(buf + pos);
            pos += static_cast<ssize_t>(sizeof *e + e->len);
            f(*e);
        }
    }
}

}  // namespace

// inotify sees every open, read and change of the watched directories: the
// pool opens and reads the tree's directories, changes none of them, and
// never opens or reads the tree that a link inside points to.
TEST(Prefetch, NeverWritesAndNeverFollowsALink) {
    TempTree out;
    out.dir("sub/deep");
    out.file("sub/data", "x");
    TempTree t;
    plant_rules_tree(t, out.root());
    t.link("a/b/c/up", "../../..");  // a loop, if it were followed
    int in = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(in, 0);
    constexpr uint32_t kChanges = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                  IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
    std::set<int> inside, outside;
    for (const std::string &rel : with(kAllVisible, {".hidden", ".hidden/x"})) {
        inside.insert(inotify_add_watch(in, t.path(rel).c_str(), kChanges | IN_OPEN | IN_ACCESS));
    }
    for (const char *rel : {"", "sub", "sub/deep"}) {
        outside.insert(inotify_add_watch(in, out.path(rel).c_str(), IN_ALL_EVENTS));
    }
    ASSERT_EQ(inside.count(-1) + outside.count(-1), 0u);

    PrefetchConfig config;
    config.threads = 4;
    Prefetch pool({t.root()}, {true, {}, false}, std::move(config));
    PrefetchStats s = pool.wait();
    EXPECT_EQ(s.dirs_read, 14u);

    std::set<int> opened;
    for_each_event(in, [&](const struct inotify_event &e) {
        EXPECT_FALSE(outside.count(e.wd)) << "the tree behind the link was touched: event " << std::hex << e.mask;
        EXPECT_FALSE(e.mask & kChanges) << "a change in the tree: event " << std::hex << e.mask;
        if (e.mask & IN_OPEN) opened.insert(e.wd);
    });
    close(in);
    EXPECT_EQ(opened, inside) << "every directory of the tree is opened (the watches work)";
}

// As an unprivileged user a directory that cannot be opened is counted as
// failed and the rest is read.
TEST(Prefetch, AnUnreadableDirectoryIsSkipped) {
    TempTree t;
    t.dir("open/sub");
    t.dir("locked/inner");
    t.dir("searchable/inner");
    ASSERT_EQ(chmod(t.root().c_str(), 0755), 0);
    ASSERT_EQ(chmod(t.path("open").c_str(), 0755), 0);
    ASSERT_EQ(chmod(t.path("open/sub").c_str(), 0755), 0);
    ASSERT_EQ(chmod(t.path("locked").c_str(), 0), 0);
    ASSERT_EQ(chmod(t.path("searchable").c_str(), 0311), 0);  // can be entered, not read
    int status = edtest::as_unprivileged([&] {
        Walked w = walk(t.root(), {}, 3, Sharing::steal);
        bool ok = w.dirs == PathSet{"", "open", "open/sub"} && w.stats.failed == 2 && w.stats.entries == 4;
        if (!ok)
            std::fprintf(stderr, "read %zu dirs, %llu failed, %llu entries\n", w.dirs.size(),
                         static_cast<unsigned long long>(w.stats.failed),
                         static_cast<unsigned long long>(w.stats.entries));
        return ok;
    });
    if (status == -1 || status == 3) GTEST_SKIP() << "cannot switch to an unprivileged user here";
    EXPECT_EQ(status, 0) << "see the child's report above";
}

// The tree is removed while the pool reads it, in several rounds: one of
// the pool's threads removes it when it reaches the fifth directory, and the
// others go on. The pool ends, reads no more directories than there were,
// and leaves no descriptor open.
TEST(Prefetch, ARootThatDisappearsWhileThePoolWalks) {
    constexpr int kRounds = 10;
    size_t fds = open_fd_count();
    for (int round = 0; round < kRounds; round++) {
        TempTree t;
        for (int i = 0; i < 40; i++) t.chain("d" + std::to_string(i), 8);
        const uint64_t total = 1 + 40 * 9;  // each chain: d<i> and 8 levels below
        const std::string cmd = "rm -rf '" + t.root() + "'";
        std::atomic<int> seen{0};
        std::atomic<int> removed{-1};
        PrefetchConfig config;
        config.threads = 4;
        config.on_dir = [&](const std::string &) {
            if (seen.fetch_add(1) == 4) removed = std::system(cmd.c_str());
        };
        Prefetch pool({t.root()}, {}, std::move(config));
        PrefetchStats s = pool.wait();
        EXPECT_EQ(removed.load(), 0);
        EXPECT_LE(s.dirs_read, total);
        EXPECT_EQ(s.left, 0u);
        EXPECT_FALSE(t.exists(""));
        t.dir("");  // for the fixture to remove
    }
    EXPECT_EQ(open_fd_count(), fds) << "descriptors left open";
}

// Stopped from inside its first directory, before it has queued anything,
// the pool reads nothing more, not even the rest of that directory.
TEST(Prefetch, StopsInTheMiddleOfADirectory) {
    TempTree t;
    for (int i = 0; i < 2000; i++) t.file("f" + std::to_string(i));
    for (int i = 0; i < 50; i++) t.dir("d" + std::to_string(i));
    Prefetch *self = nullptr;
    PrefetchConfig config;
    config.threads = 4;
    size_t fds = open_fd_count();
    {
        // The hook waits at the gate until the pool's address is known.
        std::mutex gate;
        std::unique_lock<std::mutex> hold(gate);
        config.on_dir = [&](const std::string &) {
            std::lock_guard<std::mutex> wait_for_self(gate);
            self->stop();
        };
        Prefetch pool({t.root()}, {}, std::move(config));
        self = &pool;
        hold.unlock();
        PrefetchStats s = pool.wait();
        EXPECT_EQ(s.dirs_read, 1u);
        EXPECT_EQ(s.entries, 0u);
    }
    EXPECT_EQ(open_fd_count(), fds);
}

// With tiny bounds on descriptors and queued directories the pool reads
// each directory at most once, leaves the rest to the scan, and never holds
// more descriptors than its bound allows; with the default bounds it reads
// everything.
TEST(Prefetch, StaysWithinItsBounds) {
    TempTree t;
    // A caterpillar: at every level a leaf and the way on, so that parents
    // stay open while a sibling waits.
    std::string at;
    for (int i = 0; i < 30; i++) {
        t.dir(at + "leaf");
        at += "next/";
        t.dir(at);
    }
    const uint64_t total = 1 + 30 * 2;
    struct Bounds {
        size_t open, queued;
        bool must_leave;
    };
    const PrefetchConfig defaults;
    for (Bounds b : {Bounds{1, 1000, true}, Bounds{1000, 1, true}, Bounds{3, 4, false}, Bounds{3, 1000, false},
                     Bounds{defaults.max_open_dirs, defaults.max_queued_dirs, false}}) {
        SCOPED_TRACE(std::to_string(b.open) + " open, " + std::to_string(b.queued) + " queued");
        size_t base = open_fd_count();
        size_t most = 0;  // in the pool's own table
        std::multiset<std::string> read;
        PrefetchConfig config;
        config.threads = 1;
        config.max_open_dirs = b.open;
        config.max_queued_dirs = b.queued;
        config.on_dir = [&](const std::string &p) {
            most = std::max(most, open_fd_count("/proc/thread-self/fd"));
            read.insert(p);
        };
        Prefetch pool({t.root()}, {}, std::move(config));
        PrefetchStats s = pool.wait();
        EXPECT_EQ(s.failed, 0u);
        EXPECT_EQ(read.size(), s.dirs_read);
        EXPECT_EQ(std::set<std::string>(read.begin(), read.end()).size(), read.size()) << "a directory read twice";
        EXPECT_LE(s.dirs_read + s.left, total);
        if (b.must_leave) {
            EXPECT_GT(s.left, 0u);
        }
        if (b.open >= total && b.queued >= total) {
            EXPECT_EQ(s.dirs_read, total);
        }
        // The pool's own table holds only its directories; the one being
        // opened may come on top of the bound.
        EXPECT_LE(most, b.open + 1);
        EXPECT_EQ(open_fd_count(), base) << "the caller's table changed";
    }
}

// Makes the directories `names` one inside the other below base, each
// relative to the one before: their paths may be too long for one call.
void mkdirs_below(const std::string &base, const std::vector<std::string> &names) {
    int fd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const std::string &n : names) {
        ASSERT_GE(fd, 0) << base;
        ASSERT_EQ(mkdirat(fd, n.c_str(), 0755), 0) << std::strerror(errno);
        int sub = openat(fd, n.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = sub;
    }
    if (fd >= 0) close(fd);
}

// Where the scan stops, at paths of 4096 bytes, the pool stops too: a
// directory whose path is 4095 bytes long is read (its entries' paths are
// too long, so none is stat'ed), one of 4096 bytes is not even stat'ed,
// and nothing deeper is read. A stalled file system mounted out there
// would otherwise hold a pool thread after the scan has finished.
TEST(Prefetch, StopsAtThePathLengthWhereTheScanStops) {
    constexpr size_t kLimit = 4096;  // bytes, the terminating NUL included
    TempTree t;
    const std::string name(200, 'n');
    // A chain of long names ending 2 to 255 bytes short of 4095.
    const size_t levels = (kLimit - 1 - 255 - t.root().size() + name.size()) / (name.size() + 1);
    const std::string inner = t.chain("", static_cast<int>(levels), name);
    ASSERT_LT(kLimit - 1 - inner.size() - 1, 255u);
    const std::string fits(kLimit - 1 - inner.size() - 1, 'f');  // a path of 4095 bytes
    const std::string over(kLimit - inner.size() - 1, 'o');      // a path of 4096 bytes
    ASSERT_EQ((inner + "/" + fits).size(), kLimit - 1);
    mkdirs_below(inner, {fits, "a", "b", "c"});
    mkdirs_below(inner, {over, "a", "b", "c"});
    mkdirs_below(t.root(), {"side"});

    // The root, the chain, "side" and the 4095-byte one.
    const uint64_t readable = 1 + levels + 1 + 1;
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        std::mutex mu;
        size_t longest = 0;
        PrefetchConfig config;
        config.threads = threads;
        config.on_dir = [&](const std::string &p) {
            std::lock_guard<std::mutex> lock(mu);
            longest = std::max(longest, p.size());
        };
        Prefetch pool({t.root()}, {}, std::move(config));
        PrefetchStats s = pool.wait();
        EXPECT_EQ(s.dirs_read, readable);
        EXPECT_EQ(s.entries, readable - 1) << "every entry but the root, nothing past the limit";
        EXPECT_EQ(s.failed, 0u);
        EXPECT_EQ(longest, kLimit - 1);
    }
    // The scan counts the same directories.
    std::optional<std::string> doc = edtest::scan_json(edtest::json_array({t.root()}).c_str(), "{}");
    ASSERT_TRUE(doc);
    EXPECT_EQ(edtest::parse_doc(*doc).scanned_dirs, static_cast<long>(readable));
}

// Runs fn in a child in a private mount namespace and returns its exit
// status (0: fn returned true); kNoMounts when the namespace cannot be had,
// or fn exits with it when its mount is refused.
constexpr int kNoMounts = 4;
int in_private_mounts(const std::function<bool()> &fn) {
    return edtest::in_child([&] {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            _exit(kNoMounts);
        }
        return fn();
    });
}

// A file system mounted inside a root is entered only without
// one_file_system, and not at all where an exclusion names it (the
// program's way with network and FUSE mounts), which is judged before the
// mount point is stat'ed. Runs as root in a private mount namespace.
TEST(Prefetch, OtherFileSystemsAreEnteredOnlyWhereTheScanWould) {
    TempTree t;
    t.dir("mnt");
    t.dir("plain/sub");
    if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    int status = in_private_mounts([&] {
        if (mount("tmpfs", t.path("mnt").c_str(), "tmpfs", 0, "size=1m") != 0) _exit(kNoMounts);
        if (mkdir(t.path("mnt/inner").c_str(), 0755) != 0) return false;
        const PathSet local = {"", "plain", "plain/sub"};
        const PathSet all = with(local, {"mnt", "mnt/inner"});
        Walked bound = walk(t.root(), {false, {}, true}, 2, Sharing::steal);
        Walked free = walk(t.root(), {false, {}, false}, 2, Sharing::steal);
        Walked left = walk(t.root(), {false, {"mnt"}, false}, 2, Sharing::steal);
        Walked other = walk(t.root(), {false, {"elsewhere"}, false}, 2, Sharing::steal);
        bool ok = bound.dirs == local && bound.stats.entries == 3 && free.dirs == all && free.stats.entries == 4 &&
                  left.dirs == local && left.stats.entries == 2 && other.dirs == all && other.stats.entries == 4;
        if (!ok) {
            std::fprintf(stderr, "bound: %zu dirs, free: %zu, left out: %zu (%llu entries), other: %zu\n",
                         bound.dirs.size(), free.dirs.size(), left.dirs.size(),
                         static_cast<unsigned long long>(left.stats.entries), other.dirs.size());
        }
        return ok;
    });
    if (status == kNoMounts) GTEST_SKIP() << "cannot mount a tmpfs in a private mount namespace here";
    EXPECT_EQ(status, 0) << "see the child's report above";
}

// A FUSE file system whose server never answers: every access to it, a
// stat of its mount point included, waits until the device is closed (then
// it fails with ENOTCONN). Mounted on the directory open on dir (O_PATH),
// whose path may be too long to name.
class StalledFuse {
public:
    bool mount_on(int dir) {
        dev_ = open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (dev_ < 0) return false;
        const std::string options = "fd=" + std::to_string(dev_) + ",rootmode=40000,user_id=0,group_id=0";
        const std::string target = "/proc/self/fd/" + std::to_string(dir);
        return mount("edclean-test", target.c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    }
    // Closes the device once, which lets every waiter go.
    void release() {
        std::lock_guard<std::mutex> lock(mu_);
        if (dev_ >= 0) close(dev_);
        dev_ = -1;
    }
    ~StalledFuse() { release(); }

private:
    std::mutex mu_;
    int dev_ = -1;
};

// Runs walk_of() while a watchdog waits up to `seconds` for it; past them
// it releases the stalled file system. Returns whether the watchdog had to.
template <typename Walk>
bool stalled_past(StalledFuse &fuse, double seconds, Walk walk_of) {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false, fired = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mu);
        if (!cv.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return done; })) {
            fired = true;
            fuse.release();
        }
    });
    walk_of();
    {
        std::lock_guard<std::mutex> lock(mu);
        done = true;
    }
    cv.notify_all();
    watchdog.join();
    return fired;
}

// A stalled FUSE mount where the scan stops, past the path limit, or where
// an exclusion names it, never holds the pool up; one in its
// way does (the check that the stall is real). Runs as root in a private
// mount namespace, with every wait bounded by the watchdog.
TEST(Prefetch, AStalledFuseMountThatTheScanWouldNotReachNeverHoldsThePool) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse here";
    TempTree t;
    const std::string name(200, 'n');
    const size_t levels = (4095 - 255 - t.root().size() + name.size()) / (name.size() + 1);
    const std::string inner = t.chain("far", static_cast<int>(levels), name);
    const std::string over(4096 - inner.size() - 1, 'o');  // a path of 4096 bytes
    mkdirs_below(inner, {over});
    t.dir("near/stall");
    int status = in_private_mounts([&] {
        int far_dir = open(inner.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        int far = openat(far_dir, over.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        int near = open(t.path("near/stall").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        StalledFuse far_fuse, near_fuse;
        if (far < 0 || near < 0 || !far_fuse.mount_on(far) || !near_fuse.mount_on(near)) _exit(kNoMounts);
        const std::string far_root = t.path("far");
        const std::string near_root = t.path("near");
        Walked w;
        bool past_limit = stalled_past(far_fuse, 10, [&] { w = walk(far_root, {}, 2, Sharing::steal); });
        bool left_out = stalled_past(near_fuse, 10, [&] {
            walk(near_root, {false, {"stall"}, false}, 2, Sharing::steal);
        });
        bool in_the_way = stalled_past(near_fuse, 1, [&] { walk(near_root, {}, 2, Sharing::steal); });
        bool ok = !past_limit && w.stats.dirs_read == 1 + levels && !left_out && in_the_way;
        if (!ok) {
            std::fprintf(stderr, "held up: past the limit %d, left out %d, in the way %d (expected 0 0 1)\n",
                         past_limit, left_out, in_the_way);
        }
        return ok;
    });
    if (status == kNoMounts) GTEST_SKIP() << "cannot mount a FUSE file system in a private mount namespace here";
    EXPECT_EQ(status, 0) << "see the child's report above";
}

// The library's scan gives the same document whether or not a pool walks
// the tree at the same time.
TEST(Prefetch, TheScanFindsTheSameWithThePoolRunning) {
    TempTree out;
    out.dir("empty");
    TempTree t;
    for (int i = 0; i < 30; i++) {
        const std::string d = "d" + std::to_string(i) + "/";
        t.chain(d + "chain", i % 5);
        t.file(d + "zero");
        if (i % 3 == 0) t.file(d + "data", "x");
        if (i % 4 == 0) t.dir(d + ".hidden/empty");
        if (i % 5 == 0) t.link(d + "out", out.root());
    }
    const std::string roots = edtest::json_array({t.root()});
    for (const char *options : {"{}", "{\"include_hidden\":true}"}) {
        SCOPED_TRACE(options);
        std::optional<std::string> alone = edtest::scan_json(roots.c_str(), options);
        ASSERT_TRUE(alone);
        for (int round = 0; round < 5; round++) {
            PrefetchConfig config;
            config.threads = 4;
            Prefetch pool({t.root()}, {options[1] == '"', {}, false}, std::move(config));
            std::optional<std::string> with_pool = edtest::scan_json(roots.c_str(), options);
            ASSERT_TRUE(with_pool);
            EXPECT_EQ(*with_pool, *alone);
        }
    }
}

// The pool's threads block every signal, so Ctrl-C reaches the program's
// handler on its own thread; the caller's mask is left as it was.
TEST(Prefetch, ThreadsLeaveSignalsToTheProgram) {
    TempTree t;
    t.dir("a");
    sigset_t before, after;
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &before), 0);
    std::atomic<int> blocked{0}, read{0};
    PrefetchConfig config;
    config.threads = 2;
    config.on_dir = [&](const std::string &) {
        sigset_t mine;
        pthread_sigmask(SIG_SETMASK, nullptr, &mine);
        read++;
        if (sigismember(&mine, SIGINT) == 1 && sigismember(&mine, SIGTERM) == 1) blocked++;
    };
    Prefetch pool({t.root()}, {}, std::move(config));
    pool.wait();
    EXPECT_EQ(read.load(), 2);
    EXPECT_EQ(blocked.load(), read.load());
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &after), 0);
    EXPECT_EQ(sigismember(&after, SIGINT), sigismember(&before, SIGINT));
}

// The pool's threads work in a descriptor table of their own: they hold
// none of the caller's descriptors beyond the standard three (so they keep
// none of its files open), and the caller's table is left to the caller's
// thread.
TEST(Prefetch, ThreadsHaveADescriptorTableOfTheirOwn) {
    TempTree t;
    t.dir("a/b");
    int mine = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(mine, 0);
    std::atomic<int> saw_mine{0}, saw_stderr{0}, read{0};
    PrefetchConfig config;
    config.threads = 3;
    config.on_dir = [&](const std::string &) {
        read++;
        struct stat held;  // the pool's own descriptors are all directories
        if (fstat(mine, &held) == 0 && S_ISCHR(held.st_mode)) saw_mine++;
        struct stat st, caller;
        if (fstat(STDERR_FILENO, &st) == 0 && stat("/proc/self/fd/2", &caller) == 0 && st.st_ino == caller.st_ino &&
            st.st_dev == caller.st_dev) {
            saw_stderr++;
        }
    };
    Prefetch pool({t.root()}, {}, std::move(config));
    pool.wait();
    EXPECT_EQ(read.load(), 3);
    EXPECT_EQ(saw_mine.load(), 0);
    EXPECT_EQ(saw_stderr.load(), 3) << "standard error is still the caller's, for diagnostics";
    EXPECT_NE(fcntl(mine, F_GETFD), -1);
    close(mine);
}

// One reader per CPU the scan leaves spare, at most eight, and none with
// fewer than three CPUs.
TEST(Prefetch, DefaultThreadsAreTheSpareCpusAtMostEight) {
    const struct {
        unsigned cpus, threads;
    } rows[] = {{0, 0}, {1, 0}, {2, 0}, {3, 2}, {4, 3}, {8, 7}, {9, 8}, {10, 8}, {64, 8}};
    for (const auto &r : rows) EXPECT_EQ(pool::prefetch_threads_for(r.cpus), r.threads) << r.cpus << " CPUs";
}

TEST(Prefetch, ZeroThreadsIsNoPool) {
    TempTree t;
    t.dir("a");
    PrefetchConfig config;
    config.threads = 0;
    config.on_dir = [](const std::string &) { ADD_FAILURE() << "a directory was read"; };
    Prefetch pool({t.root()}, {}, std::move(config));
    PrefetchStats s = pool.wait();
    EXPECT_EQ(s.threads, 0u);
    EXPECT_EQ(s.dirs_read, 0u);
}

namespace {

// Sees which directories of a tree are opened for reading: an inotify watch
// on every directory below root, reached by descriptor (so that paths past
// the length limit are watched too), into mounted file systems but not
// into a pseudo one, never through a link. Bare handles (O_PATH) and stats
// are not opens, so only real reads of a directory show.
class OpenWatch {
public:
    explicit OpenWatch(const std::string &root) : in_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        int fd = open(root.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ok_ = in_ >= 0 && fd >= 0;
        if (ok_) watch(fd, "", 0);
        if (fd >= 0) close(fd);
        opened();  // the opens made to set the watches up
    }
    ~OpenWatch() {
        if (in_ >= 0) close(in_);
    }
    bool ok() const { return ok_; }
    size_t watched() const { return rel_of_.size(); }

    // The directories (relative to the root, "" for the root) opened since
    // the last call.
    PathSet opened() {
        PathSet out;
        for_each_event(in_, [&](const struct inotify_event &e) {
            if (e.mask & IN_Q_OVERFLOW) ok_ = false;
            if ((e.mask & IN_OPEN) && e.len == 0 && rel_of_.count(e.wd)) out.insert(rel_of_[e.wd]);
        });
        return out;
    }

private:
    // Watches the directory open on fd (O_PATH), named rel, and every one below.
    void watch(int fd, const std::string &rel, int depth) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        int wd = inotify_add_watch(in_, self.c_str(), IN_OPEN | IN_ONLYDIR);
        struct statfs sfs;
        if (wd < 0 || fstatfs(fd, &sfs) != 0 || depth > 64) {
            ok_ = false;
            return;
        }
        rel_of_[wd] = rel;
        if (sfs.f_type == PROC_SUPER_MAGIC) return;
        int rd = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR *d = rd >= 0 ? fdopendir(rd) : nullptr;
        if (!d) {
            ok_ = false;
            return;
        }
        while (dirent *e = readdir(d)) {
            if (e->d_type != DT_DIR || std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            int sub = openat(fd, e->d_name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                ok_ = false;
                continue;
            }
            watch(sub, rel.empty() ? e->d_name : rel + "/" + e->d_name, depth + 1);
            close(sub);
        }
        closedir(d);
    }

    int in_;
    bool ok_ = false;
    std::map<int, std::string> rel_of_;
};

// One row of the comparison: the pool's options, and the scan's, which are
// the same plus keys that change what is reported, not what is walked.
struct SameWalkCase {
    const char *what;
    WalkOptions options;
    bool cascade;
    PathSet read;  // some directories both must read
    PathSet left;  // and some both must leave unread
};

std::string scan_options_of(const SameWalkCase &c) {
    std::string s = std::string("{\"include_hidden\":") + (c.options.hidden ? "true" : "false");
    if (!c.options.exclude.empty()) s += ",\"exclude\":" + edtest::json_array(c.options.exclude);
    if (c.options.one_file_system) s += ",\"one_file_system\":true";
    if (c.cascade) s += ",\"cascade\":true";
    return s + "}";
}

// The directories a scan of root with c's options reads, and those a pool
// with c's options reads, each alone; "" when the comparison could not be
// made (then the reason is in *why).
bool same_walk(const std::string &root, const SameWalkCase &c, std::string *why) {
    OpenWatch watch(root);
    if (!watch.ok()) return *why = "cannot watch the tree", false;
    std::optional<std::string> doc = edtest::scan_json(edtest::json_array({root}).c_str(), scan_options_of(c).c_str());
    PathSet scanned = watch.opened();
    PrefetchConfig config;
    config.threads = 3;
    Prefetch pool({root}, c.options, std::move(config));
    pool.wait();
    PathSet pooled = watch.opened();
    auto shown = [](const PathSet &s) {
        std::string out;
        for (const std::string &p : s) out += " '" + p.substr(0, 60) + "'";
        return out;
    };
    std::string fault;
    if (!doc) fault = "the scan was refused;";
    if (!watch.ok()) fault += " the watch lost events;";
    if (scanned != pooled) fault += " the scan read" + shown(scanned) + " and the pool" + shown(pooled) + ";";
    for (const std::string &r : c.read) {
        if (!scanned.count(r)) fault += " '" + r.substr(0, 60) + "' was not read;";
    }
    for (const std::string &l : c.left) {
        if (scanned.count(l)) fault += " '" + l.substr(0, 60) + "' was read;";
    }
    *why = std::string(c.what) + ":" + fault;
    return fault.empty();
}

// A tree with something for every rule: hidden names, names and paths to
// exclude, names with glob bytes in them, a link to a tree outside, and a
// chain down to a directory whose path is 4095 bytes long (read, though
// nothing in it can be described) beside one of 4096 (never read).
struct SameWalkTree {
    TempTree out, t;
    std::string fits_rel, over_rel;

    SameWalkTree() {
        out.dir("sub/deep");
        t.dir("a/b/c");
        t.file("a/f.txt", "x");
        t.file("a/zero");
        t.dir(".hidden/x");
        t.dir("node_modules/y");
        t.dir("build/x/cache/z");
        t.dir("build/y/keep");
        t.dir("br]ck/et");
        t.dir("sq[are/in");
        t.link("link", out.root());
        const std::string name(200, 'n');
        const size_t levels = (4095 - 255 - t.root().size() + name.size()) / (name.size() + 1);
        const std::string inner = t.chain("far", static_cast<int>(levels), name);
        const std::string fits(4095 - inner.size() - 1, 'f');
        const std::string over(4096 - inner.size() - 1, 'o');
        mkdirs_below(inner, {fits, "a"});
        mkdirs_below(inner, {over, "a"});
        const std::string in = inner.substr(t.root().size() + 1);
        fits_rel = in + "/" + fits;
        over_rel = in + "/" + over;
    }
};

std::vector<SameWalkCase> same_walk_cases(const SameWalkTree &tree) {
    const std::string &fits = tree.fits_rel, &over = tree.over_rel;
    return {
        {"defaults", {}, false, {"", "a/b/c", "br]ck/et", fits}, {".hidden", over, over + "/a", fits + "/a"}},
        {"cascade", {}, true, {"", "a/b/c", fits}, {".hidden", over}},
        {"hidden entries", {true, {}, false}, false, {".hidden/x", fits}, {over}},
        {"hidden entries, one excluded", {true, {".hidden", "x"}, false}, true, {"build/y"}, {".hidden", "build/x"}},
        {"a plain name", {false, {"node_modules"}, false}, false, {"a"}, {"node_modules", "node_modules/y"}},
        {"a name glob", {false, {"b*"}, false}, false, {"a"}, {"build", "br]ck"}},
        {"a character class", {false, {"[ab]*"}, false}, false, {"node_modules"}, {"a", "build", "br]ck"}},
        {"a name with ']'", {false, {"br]ck"}, false}, false, {"build"}, {"br]ck"}},
        {"a glob on ']'", {false, {"*]*"}, false}, false, {"sq[are"}, {"br]ck"}},
        {"an escaped ']'", {false, {"br\\]ck"}, false}, false, {"build"}, {"br]ck"}},
        {"an unclosed '['", {false, {"sq[are", "x"}, false}, false, {"a"}, {"build/x"}},
        {"a path glob anchored at the root", {false, {"build/*/cache"}, false}, false, {"build/y"}, {"build/x/cache"}},
        {"a path glob over a middle level", {false, {"*/b/c"}, false}, false, {"a/b"}, {"a/b/c"}},
        {"a path through a name with ']'", {false, {"br]ck/et"}, false}, false, {"br]ck"}, {"br]ck/et"}},
        {"a path glob that reaches the limit",
         {false, {"far/*"}, false},
         false,
         {"a"},
         {"far/" + std::string(200, 'n')}},
        {"name and path patterns at once",
         {false, {"cache", "a/*", "node_modules"}, false},
         true,
         {"a", "build/x"},
         {"a/b", "build/x/cache", "node_modules"}},
        {"patterns that match nothing",
         {false, {"nothing", "no/where", "*.none", "[z]"}, false},
         false,
         {"a/b/c", fits},
         {over}},
    };
}

}  // namespace

// On a table of trees and options, the pool reads exactly the directories
// the library's scan reads, as inotify sees them opened: the two apply one
// set of rules, hidden names, name and path patterns (glob bytes and ']'
// included), the path limit.
TEST(Prefetch, ReadsTheDirectoriesTheScanReads) {
    SameWalkTree tree;
    {
        OpenWatch probe(tree.t.root());
        ASSERT_TRUE(probe.ok()) << "cannot watch the tree with inotify";
        ASSERT_GT(probe.watched(), 20u);
    }
    for (const SameWalkCase &c : same_walk_cases(tree)) {
        std::string why;
        EXPECT_TRUE(same_walk(tree.t.root(), c, &why)) << why;
    }
}

// The same with file systems mounted in the tree: a tmpfs, entered only
// without one_file_system, and a proc, never entered. Runs as root in a
// private mount namespace.
TEST(Prefetch, ReadsTheDirectoriesTheScanReadsAcrossMounts) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    TempTree t;
    t.dir("mnt");
    t.dir("procfs");
    t.dir("plain/sub");
    int status = in_private_mounts([&] {
        if (mount("tmpfs", t.path("mnt").c_str(), "tmpfs", 0, "size=1m") != 0) _exit(kNoMounts);
        if (mount("proc", t.path("procfs").c_str(), "proc", 0, nullptr) != 0) _exit(kNoMounts);
        if (mkdir(t.path("mnt/inner").c_str(), 0755) != 0 || mkdir(t.path("mnt/.dot").c_str(), 0755) != 0) return false;
        const SameWalkCase cases[] = {
            {"defaults", {}, false, {"plain/sub", "mnt", "mnt/inner"}, {"procfs", "mnt/.dot"}},
            {"hidden and cascade", {true, {}, false}, true, {"mnt/inner", "mnt/.dot"}, {"procfs"}},
            {"one file system", {false, {}, true}, false, {"plain/sub"}, {"mnt", "procfs"}},
            {"one file system, cascade", {false, {}, true}, true, {"plain"}, {"mnt", "procfs"}},
            {"a pattern inside the mount", {false, {"mnt/inner"}, false}, false, {"mnt"}, {"mnt/inner", "procfs"}},
        };
        bool ok = true;
        for (const SameWalkCase &c : cases) {
            std::string why;
            if (!same_walk(t.root(), c, &why)) {
                std::fprintf(stderr, "%s\n", why.c_str());
                ok = false;
            }
        }
        return ok;
    });
    if (status == kNoMounts) GTEST_SKIP() << "cannot mount a tmpfs and a proc in a private mount namespace here";
    EXPECT_EQ(status, 0) << "see the child's report above";
}
