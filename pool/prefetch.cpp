#include "pool/prefetch.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "common/fd.h"
#include "common/limits.h"
#include "common/mount_points.h"
#include "common/path_join.h"
#include "ed_scan/entry_rules.h"

namespace pool {

namespace {

constexpr size_t kReadBuffer = 32 * 1024;
constexpr unsigned kMaxDefaultThreads = 8;

struct Root {
    std::string path;
    dev_t dev = 0;  // set when the root is opened, before any child is queued
};

// A directory to read. Once open, its descriptor is shared with the
// subdirectories found in it, which are opened relative to it. `users`
// counts the reader and the subdirectories still waiting to be opened; the
// last of them closes the descriptor and frees the record.
struct Dir {
    Dir *parent = nullptr;  // null for a root; released once this one is open
    Root *root = nullptr;
    std::string name;     // the entry name in parent (empty for a root)
    std::string rel;      // the path relative to the root, kept only when needed
    size_t path_len = 0;  // the length of root->path + "/" + rel, as the scan joins it
    dev_t dev = 0;        // its device: the root's once opened, else as its parent's fstatat saw it
    int fd = -1;
    std::atomic<int> users{1};
};

// What one thread did, added to the pool's totals when it ends.
struct Counts {
    uint64_t dirs_read = 0, entries = 0, failed = 0, left = 0;
};

// The length of the path the scan builds for the entry of nlen bytes in d:
// the root's path and a name are joined as the library joins them; below
// the root every path ends in a name, so one '/' is added.
size_t child_path_len(const Dir *d, size_t nlen) {
    if (!d->name.empty()) return d->path_len + 1 + nlen;
    return ed::joined_length(d->root->path.c_str(), d->path_len, nlen);
}

}  // namespace

struct Prefetch::Pool {
    Pool(const WalkOptions &o, PrefetchConfig c)
        : rules(o, &mounts), config(std::move(c)), keep_rel(rules.has_path_patterns() || config.on_dir) {}

    void start(const std::vector<std::string> &root_paths);
    void lead(unsigned n);
    void run(unsigned self);
    Dir *take(unsigned self);
    void push(unsigned self, Dir *d);
    bool wait_for_work();
    void read(unsigned self, Dir *d, Counts &c, std::vector<char> &buf);
    void visit(unsigned self, Dir *d, const char *name, std::string &rel, Counts &c);
    void queue_child(unsigned self, Dir *d, const char *name, std::string &&rel, size_t len, const struct statx &stx,
                     Counts &c);
    void read_mounts();
    bool open_dir(Dir *d);
    void release(Dir *d);
    void drop(Dir *d);
    void stop();
    void join();

    // The mount tables, read by the first thread that finds a directory on
    // another device than its parent (the one case where the rules ask
    // them), and only read after that; until then they are never asked.
    ed::MountPoints mounts;
    std::once_flag mounts_read;
    const ScanRules rules;
    const PrefetchConfig config;
    const bool keep_rel;

    std::deque<Root> roots;
    struct Queue {
        std::mutex mu;
        std::deque<Dir *> dirs;
    };
    std::vector<std::unique_ptr<Queue>> queues;  // one per thread, or one shared
    std::thread leader;                          // thread 0; starts and joins the others
    std::vector<std::thread> workers;            // touched by the leader only
    std::atomic<unsigned> started{0};

    std::atomic<bool> stopping{false};
    std::atomic<size_t> queued{0};
    std::atomic<size_t> open_fds{0};
    std::atomic<unsigned> idle{0};
    std::mutex idle_mu;
    std::condition_variable idle_cv;
    unsigned running = 0;  // guarded by idle_mu
    bool done = false;     // guarded by idle_mu

    std::mutex totals_mu;
    PrefetchStats totals;
};

void Prefetch::Pool::start(const std::vector<std::string> &root_paths) {
    unsigned n = config.threads;
    if (n == 0) return;
    try {
        size_t nq = config.sharing == Sharing::steal ? n : 1;
        for (size_t i = 0; i < nq; i++) queues.push_back(std::make_unique<Queue>());
        for (const std::string &p : root_paths) {
            roots.push_back(Root{p, 0});
            auto *d = new Dir;
            d->root = &roots.back();
            d->path_len = p.size();
            queues[0]->dirs.push_back(d);
            queued++;
        }
        running = n;
        workers.reserve(n - 1);
    } catch (const std::bad_alloc &) {
        running = 0;
        return;
    }
    // The threads start with every signal blocked, so that the program's
    // handlers (Ctrl-C) run on its own thread as they would without a pool.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    try {
        leader = std::thread([this, n] { lead(n); });
    } catch (const std::system_error &) {
        running = 0;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// The pool's threads share a descriptor table of their own. While the
// caller's table is shared with no other thread, the kernel looks its
// descriptors up without taking a reference on each file, and the pool's
// opens and closes do not contend with the scan's: sharing it slowed a warm
// scan of photos by about 15 %. The leader makes the new table (closing its
// copies of the caller's descriptors but the standard three, where a
// diagnostic from these threads still goes), then starts the others in it.
void Prefetch::Pool::lead(unsigned n) {
    if (unshare(CLONE_FILES) == 0) {
#ifdef SYS_close_range
        syscall(SYS_close_range, 3u, ~0u, 0u);
#endif
    }
    started = 1;
    for (unsigned i = 1; i < n; i++) {
        try {
            workers.emplace_back([this, i] { run(i); });
            started++;
        } catch (const std::exception &) {  // std::system_error, or std::bad_alloc for the thread's state
            std::lock_guard<std::mutex> lock(idle_mu);
            running = i;
            idle_cv.notify_all();
            break;
        }
    }
    run(0);
    for (std::thread &t : workers) t.join();
}

Dir *Prefetch::Pool::take(unsigned self) {
    if (config.sharing == Sharing::shared_fifo) {
        Queue &q = *queues[0];
        std::lock_guard<std::mutex> lock(q.mu);
        if (q.dirs.empty()) return nullptr;
        Dir *d = q.dirs.front();
        q.dirs.pop_front();
        queued--;
        return d;
    }
    {
        Queue &own = *queues[self];
        std::lock_guard<std::mutex> lock(own.mu);
        if (!own.dirs.empty()) {
            Dir *d = own.dirs.back();
            own.dirs.pop_back();
            queued--;
            return d;
        }
    }
    for (size_t i = 1; i < queues.size(); i++) {
        Queue &q = *queues[(self + i) % queues.size()];
        std::lock_guard<std::mutex> lock(q.mu);
        if (q.dirs.empty()) continue;
        Dir *d = q.dirs.front();
        q.dirs.pop_front();
        queued--;
        return d;
    }
    return nullptr;
}

// May throw std::bad_alloc, with nothing queued.
void Prefetch::Pool::push(unsigned self, Dir *d) {
    Queue &q = *queues[config.sharing == Sharing::steal ? self : 0];
    {
        std::lock_guard<std::mutex> lock(q.mu);
        q.dirs.push_back(d);
        queued++;
    }
    if (idle.load() > 0) {
        std::lock_guard<std::mutex> lock(idle_mu);
        idle_cv.notify_one();
    }
}

// Called by a thread that found nothing to take. Returns true when there
// may be work again, false when the walk is over (done or stopped).
bool Prefetch::Pool::wait_for_work() {
    std::unique_lock<std::mutex> lock(idle_mu);
    idle++;
    for (;;) {
        if (done || stopping.load()) return false;
        if (queued.load() > 0) break;
        if (idle.load() == running) {  // nobody is reading, nothing is queued
            done = true;
            idle_cv.notify_all();
            return false;
        }
        idle_cv.wait(lock);
    }
    idle--;
    return true;
}

void Prefetch::Pool::run(unsigned self) {
    Counts c;
    std::vector<char> buf;
    try {
        buf.resize(kReadBuffer);
    } catch (const std::bad_alloc &) {
        buf.clear();
    }
    for (;;) {
        Dir *d = buf.empty() ? nullptr : take(self);
        if (d) {
            if (stopping.load(std::memory_order_relaxed)) {
                drop(d);
            } else {
                read(self, d, c, buf);
            }
            continue;
        }
        if (!wait_for_work()) break;
    }
    std::lock_guard<std::mutex> lock(totals_mu);
    totals.dirs_read += c.dirs_read;
    totals.entries += c.entries;
    totals.failed += c.failed;
    totals.left += c.left;
}

bool Prefetch::Pool::open_dir(Dir *d) {
    int fd;
    if (d->parent) {
        fd = ed::open_dir_nofollow(d->parent->fd, d->name.c_str()).release();
        release(d->parent);
        d->parent = nullptr;
    } else {
        fd = ed::open_dir_nofollow(AT_FDCWD, d->root->path.c_str()).release();
        struct stat st;
        // A root on a pseudo file system is not walked; which one is,
        // tmpfs's magic number aside, its magic number tells. A root that
        // the tables alone tell apart is refused by the scan, which then
        // ends and stops the pool.
        if (fd >= 0 && ed::walks_root(fd, nullptr) && fstat(fd, &st) == 0) {
            d->root->dev = st.st_dev;
            d->dev = st.st_dev;
        } else if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
    if (fd < 0) return false;
    open_fds++;
    d->fd = fd;
    return true;
}

void Prefetch::Pool::release(Dir *d) {
    if (d->users.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (d->fd >= 0) {
        close(d->fd);
        open_fds--;
    }
    delete d;
}

// A directory that will not be read.
void Prefetch::Pool::drop(Dir *d) {
    if (d->parent) release(d->parent);
    d->parent = nullptr;
    release(d);
}

void Prefetch::Pool::queue_child(unsigned self, Dir *d, const char *name, std::string &&rel, size_t len,
                                 const struct statx &stx, Counts &c) {
    if (open_fds.load(std::memory_order_relaxed) >= config.max_open_dirs ||
        queued.load(std::memory_order_relaxed) >= config.max_queued_dirs) {
        c.left++;
        return;
    }
    Dir *child = nullptr;
    try {
        child = new Dir;
        child->name = name;
        child->rel = std::move(rel);
        child->path_len = len;
        child->dev = ed::device_of(stx);
    } catch (const std::bad_alloc &) {
        delete child;
        c.left++;
        return;
    }
    child->parent = d;
    child->root = d->root;
    d->users.fetch_add(1, std::memory_order_relaxed);  // the reader holds one already
    try {
        push(self, child);
    } catch (const std::bad_alloc &) {
        d->users.fetch_sub(1, std::memory_order_relaxed);
        delete child;
        c.left++;
    }
}

// Reads the directory d, stats what the scan would examine in it and queues
// its subdirectories; then lets go of d.
void Prefetch::Pool::read(unsigned self, Dir *d, Counts &c, std::vector<char> &buf) {
    if (!open_dir(d)) {
        c.failed++;
        release(d);
        return;
    }
    c.dirs_read++;
    if (config.on_dir) {
        try {
            config.on_dir(d->rel.empty() ? d->root->path : d->root->path + "/" + d->rel);
        } catch (...) {
        }
    }
    std::string rel;
    for (bool more = true; more;) {
        ssize_t n = getdents64(d->fd, buf.data(), buf.size());
        if (n <= 0) {
            if (n < 0) c.failed++;
            break;
        }
        for (ssize_t pos = 0; pos < n;) {
            if (stopping.load(std::memory_order_relaxed)) {
                more = false;
                break;
            }
            auto *e = reinterpret_cast<struct dirent64 *>(buf.data() + pos);
            pos += e->d_reclen;
            visit(self, d, e->d_name, rel, c);
        }
    }
    release(d);
}

// One entry of d, under the scan's rules and in their order: described when
// the scan will look at it, and queued when it is a directory the scan will
// enter. A path the scan could not build (kPathMax bytes or more) is not
// even described, nor one that an exclusion leaves out: whatever lies there,
// a stalled FUSE mount included, the pool never waits on it.
void Prefetch::Pool::visit(unsigned self, Dir *d, const char *name, std::string &rel, Counts &c) {
    size_t nlen = std::strlen(name);
    size_t len = child_path_len(d, nlen);
    bool have_rel = false;
    auto rel_below_root = [&](size_t *rel_len) -> const char * {
        if (!have_rel) {
            try {
                rel = d->rel.empty() ? std::string(name) : d->rel + "/" + name;
            } catch (const std::bad_alloc &) {
                return nullptr;  // cannot judge the path: leave the entry to the scan
            }
            have_rel = true;
        }
        *rel_len = rel.size();
        return rel.c_str();
    };
    if (ed::judge_name(rules.entry_rules(), name, nlen, len, rel_below_root).rule != ed::NameRule::examined) return;
    size_t rel_len;
    if (keep_rel && !rel_below_root(&rel_len)) return;
    struct statx stx;
    if (!ed::describe_entry(d->fd, name, &stx)) return;
    c.entries++;
    if (!S_ISDIR(stx.stx_mode)) return;
    if (ed::device_of(stx) != d->dev) read_mounts();
    if (!ed::enters(ed::judge_dir(rules.entry_rules(), d->fd, name, d->dev, d->root->dev, stx, true))) return;
    queue_child(self, d, name, std::move(rel), len, stx, c);
}

// A table that cannot be read leaves the pool to judge by magic numbers
// alone; the scan refuses to run then, and its end stops the pool.
void Prefetch::Pool::read_mounts() {
    std::call_once(mounts_read, [this] { mounts.load(); });
}

void Prefetch::Pool::stop() {
    stopping.store(true);
    std::lock_guard<std::mutex> lock(idle_mu);
    idle_cv.notify_all();
}

void Prefetch::Pool::join() {
    if (leader.joinable()) leader.join();
}

Prefetch::Prefetch(const std::vector<std::string> &roots, const WalkOptions &options, PrefetchConfig config) {
    try {
        pool_ = std::make_unique<Pool>(options, std::move(config));
    } catch (const std::bad_alloc &) {
        return;  // no pool: the scan runs as it would without one
    }
    pool_->start(roots);
}

Prefetch::~Prefetch() {
    if (!pool_) return;
    pool_->stop();
    pool_->join();
    for (auto &q : pool_->queues) {
        for (Dir *d : q->dirs) pool_->drop(d);
    }
}

void Prefetch::stop() {
    if (pool_) pool_->stop();
}

PrefetchStats Prefetch::wait() {
    if (!pool_) return {};
    pool_->join();
    std::lock_guard<std::mutex> lock(pool_->totals_mu);
    PrefetchStats s = pool_->totals;
    s.threads = pool_->started.load();
    return s;
}

unsigned prefetch_threads_for(unsigned cpus) { return cpus <= 2 ? 0 : std::min(cpus - 1, kMaxDefaultThreads); }

}  // namespace pool
