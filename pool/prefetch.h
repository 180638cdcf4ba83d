// Warms the kernel's caches ahead of a scan. While the library walks the
// roots on the calling thread, a pool of threads walks the same roots: it
// reads every directory and stats every entry that the scan will examine, so
// that the library finds directory blocks and inodes already in memory. On a
// cold cache that turns the scan's waits on the disk, one at a time, into
// many waits at once.
//
// The pool only reads. Directories are opened relative to their parent with
// O_NOFOLLOW | O_DIRECTORY (a root by its path, with O_NOFOLLOW too), entries
// are stat'ed as the scan describes them (no link followed, no automount
// triggered), so no symbolic link is followed below the path of a root. It
// applies the scan's own rules, the library's code (hidden names,
// exclusions, the path limit, one file system, mount points, pseudo file
// systems), so it reads nothing the scan would not; the program keeps it
// out of network and FUSE mounts as it keeps the scan, by exclusions. What
// it finds is thrown away: a scan's result never depends on it.
#ifndef EDCLEAN_POOL_PREFETCH_H
#define EDCLEAN_POOL_PREFETCH_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pool/walk_rules.h"

namespace pool {

// How the threads share the tree.
enum class Sharing {
    // Each thread keeps its own queue of directories to read and takes the
    // newest first (depth first, few descriptors open); an idle thread
    // steals the oldest directory of another's queue, the one nearest a
    // root, which carries the largest piece of work.
    steal,
    // One queue for all, oldest first: breadth first over the whole tree.
    shared_fifo,
};

struct PrefetchConfig {
    unsigned threads = 1;  // 0: no pool
    Sharing sharing = Sharing::steal;
    // Bounds. Past them a subdirectory is left to the scan, unwarmed.
    size_t max_open_dirs = 256;      // directory descriptors held at once (plus one per thread)
    size_t max_queued_dirs = 65536;  // directories found and waiting to be read
    // For tests: called by the thread that is about to read a directory,
    // with its path (a root as given, then root + "/" + relative path).
    std::function<void(const std::string &path)> on_dir;
};

// What a pool did; exact once the pool has finished or been stopped.
struct PrefetchStats {
    uint64_t dirs_read = 0;  // directories opened and read
    uint64_t entries = 0;    // entries stat'ed
    uint64_t failed = 0;     // directories that could not be opened or read to their end
    uint64_t left = 0;       // subdirectories left to the scan by the bounds or for want of memory
    unsigned threads = 0;    // threads actually started
};

// A running pool: it starts in the constructor and is stopped and joined in
// the destructor, promptly, even in the middle of a directory. Starting
// threads or allocating may fail; the pool then does less (or nothing), and
// never reports an error: it is only an optimisation.
class Prefetch {
public:
    Prefetch(const std::vector<std::string> &roots, const WalkOptions &options, PrefetchConfig config);
    ~Prefetch();
    Prefetch(const Prefetch &) = delete;
    Prefetch &operator=(const Prefetch &) = delete;

    // Asks every thread to stop after the entry in hand; returns at once.
    void stop();
    // Blocks until every thread has finished (the walk is done or stopped)
    // and returns what the pool did.
    PrefetchStats wait();

private:
    struct Pool;
    std::unique_ptr<Pool> pool_;
};

// The default number of threads for a process that may run on `cpus` CPUs:
// one fewer (the scan keeps one), at most 8; none on one or two CPUs. On a warm
// cache a few readers keep pace with the scan and slow it down, as they
// stat the same inodes at the same moments (on two CPUs one reader made a
// warm scan 1.2 to 1.5 times as long, two readers 1.25 to 1.35 times),
// while many readers run far ahead of it and cost nothing measurable. On a
// cold cache every reader helps (on two CPUs a cold scan took 0.65 of the
// time with one reader): --threads asks for them.
unsigned prefetch_threads_for(unsigned cpus);

}  // namespace pool

#endif
