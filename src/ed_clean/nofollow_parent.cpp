#include "ed_clean/nofollow_parent.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include "common/alloc.h"
#include "edclean_module.h"

namespace ed {

bool ListedEntry::parse(const char *path) {
    size_t n = std::strlen(path);
    if (n >= kPathMax) return false;
    std::memcpy(buf_, path, n + 1);
    trailing_slash_ = false;
    while (n > 1 && buf_[n - 1] == '/') {
        buf_[--n] = '\0';
        trailing_slash_ = true;
    }
    if (n == 1 && buf_[0] == '/') {  // the file-system root, however written
        parent_ = "/";
        name_ = ".";
        return true;
    }
    char *slash = std::strrchr(buf_, '/');
    if (!slash) {
        parent_ = ".";
        name_ = buf_;
    } else if (slash == buf_) {
        parent_ = "/";
        name_ = slash + 1;
    } else {
        *slash = '\0';
        parent_ = buf_;
        name_ = slash + 1;
    }
    return true;
}

namespace {

// -1 with errno ENOSYS where the kernel (or a sandbox) lacks openat2.
int open_with_openat2(const char *abs_path) {
#if defined(SYS_openat2)
    struct open_how how = {};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    return static_cast<int>(syscall(SYS_openat2, AT_FDCWD, abs_path, &how, sizeof how));
#else
    (void)abs_path;
    errno = ENOSYS;
    return -1;
#endif
}

int open_by_components(const char *abs_path) {
    Fd fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd.ok()) return -1;
    // No file system names a component longer than NAME_MAX bytes, so the
    // copy of one needs no path-sized buffer on the stack.
    char component[NAME_MAX + 1];
    const char *p = abs_path;
    for (;;) {
        while (*p == '/') p++;
        if (!*p) break;
        const char *end = std::strchr(p, '/');
        size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
        if (len > NAME_MAX) {
            errno = ENAMETOOLONG;
            return -1;
        }
        std::memcpy(component, p, len);
        component[len] = '\0';
        Fd next(openat(fd.get(), component, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.ok()) return -1;
        fd = std::move(next);
        p += len;
    }
    return fd.release();
}

// Set once the kernel said it has no openat2. Deletions on several threads
// may ask at once: the flag only ever turns true, and a thread that still
// reads false merely asks the kernel once more, so relaxed order suffices.
std::atomic<bool> g_no_openat2{false};

}  // namespace

Fd open_dir_no_symlinks(const char *abs_path) {
    if (abs_path[0] != '/' || std::strlen(abs_path) >= kPathMax) return Fd();
    if (!g_no_openat2.load(std::memory_order_relaxed)) {
        Fd fd(open_with_openat2(abs_path));
        if (fd.ok() || (errno != ENOSYS && errno != EPERM)) return fd;
        g_no_openat2.store(true, std::memory_order_relaxed);
    }
    return Fd(open_by_components(abs_path));
}

ParentDir::~ParentDir() { mem_free(canonical_); }

bool ParentDir::open(const ListedEntry &entry) {
    canonical_ = ed_realpath_dup(entry.parent());
    if (!canonical_) return false;
    fd_ = open_dir_no_symlinks(canonical_);
    return fd_.ok();
}

bool stat_listed(const ParentDir &dir, const ListedEntry &entry, struct stat *st, bool *followed) {
    *followed = false;
    if (fstatat(dir.fd(), entry.name(), st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!entry.trailing_slash()) return true;
    if (S_ISLNK(st->st_mode)) {
        *followed = true;
        if (fstatat(dir.fd(), entry.name(), st, 0) != 0) return false;
    }
    return S_ISDIR(st->st_mode);  // "name/" of anything else does not resolve
}

bool entry_canonical(const ParentDir &dir, const ListedEntry &entry, char *out) {
    return ed_join_path(out, static_cast<int>(kPathMax), dir.canonical(), entry.name()) == 0;
}

}  // namespace ed
