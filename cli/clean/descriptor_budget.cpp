#include "clean/descriptor_budget.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "common/open_no_symlinks.h"

namespace cli {

namespace {

// A library call holds at most four descriptors while it reads the mount
// tables and two while it removes an entry; the journal opens the entry
// once more to record it. With one to spare:
constexpr size_t kPerWorker = 6;
// Kept free for the program itself (its output, the journal, a spinner).
constexpr size_t kSpare = 8;

// The descriptors open now, counted in /proc/self/fd (the directory's own
// included); a generous guess when it cannot be read.
size_t open_now() {
    DIR *d = opendir("/proc/self/fd");
    if (!d) return 32;
    size_t n = 0;
    while (dirent *e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
    return n;
}

size_t soft_limit() {
    struct rlimit rl {};
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return SIZE_MAX / 2;
    return static_cast<size_t>(rl.rlim_cur);
}

}  // namespace

DescriptorShare share_descriptors(unsigned wanted) {
    size_t limit = soft_limit(), used = open_now() + kSpare;
    size_t free = limit > used ? limit - used : 0;
    size_t fit = free / (kPerWorker + 2);
    DescriptorShare share;
    share.workers = static_cast<unsigned>(std::clamp<size_t>(fit, 1, std::max(1u, wanted)));
    size_t each = free / share.workers;
    share.parents = each > kPerWorker + 1 ? each - kPerWorker : 1;
    return share;
}

ParentDirs::ParentDirs(size_t count, size_t most) : parents_(count), most_(std::max<size_t>(1, most)) {}

int ParentDirs::open(size_t i, const std::string &path) {
    Parent &p = parents_[i];
    p.path = &path;
    p.fd = ed::open_dir_no_symlinks(path.c_str());
    struct stat st {};
    if (!p.fd.ok()) return -1;
    if (fstat(p.fd.get(), &st) == 0) {
        p.opened = true;
        p.dev = st.st_dev;
        p.ino = st.st_ino;
    }
    return p.fd.get();
}

void ParentDirs::done_with(size_t i) {
    Parent &p = parents_[i];
    if (!p.fd.ok()) return;
    if (held_ < most_) {
        held_++;
    } else {
        p.fd.reset();
    }
}

int ParentDirs::again(size_t i) {
    Parent &p = parents_[i];
    if (p.fd.ok()) return p.fd.get();
    if (!p.opened) return -1;
    reopened_ = ed::open_dir_no_symlinks(p.path->c_str());
    struct stat st {};
    if (!reopened_.ok() || fstat(reopened_.get(), &st) != 0 || st.st_dev != p.dev || st.st_ino != p.ino) {
        reopened_.reset();
        return -1;
    }
    return reopened_.get();
}

}  // namespace cli
