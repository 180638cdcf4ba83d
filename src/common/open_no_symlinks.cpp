#include "common/open_no_symlinks.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include "common/limits.h"

namespace ed {

namespace {

// -1 with errno ENOSYS where the kernel (or a sandbox) lacks openat2.
int open_with_openat2(const char *abs_path) {
#if defined(SYS_openat2)
    struct open_how how = {};
    how.flags = kDirHandle;
    how.resolve = RESOLVE_NO_SYMLINKS;
    return static_cast<int>(syscall(SYS_openat2, AT_FDCWD, abs_path, &how, sizeof how));
#else
    (void)abs_path;
    errno = ENOSYS;
    return -1;
#endif
}

int open_by_components(const char *abs_path) {
    Fd fd(::open("/", kDirHandle));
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
        Fd next(openat(fd.get(), component, kDirHandle | O_NOFOLLOW));
        if (!next.ok()) return -1;
        fd = std::move(next);
        p += len;
    }
    return fd.release();
}

// Set once the kernel said it has no openat2. Callers on several threads
// may ask at once: the flag only ever turns true, and a thread that still
// reads false merely asks the kernel once more, so relaxed order suffices.
std::atomic<bool> g_no_openat2{false};

}  // namespace

Fd open_dir_no_symlinks(const char *abs_path) {
    if (abs_path[0] != '/') {
        errno = EINVAL;
        return Fd();
    }
    if (std::strlen(abs_path) >= kPathMax) {
        errno = ENAMETOOLONG;
        return Fd();
    }
    if (!g_no_openat2.load(std::memory_order_relaxed)) {
        Fd fd(open_with_openat2(abs_path));
        if (fd.ok() || (errno != ENOSYS && errno != EPERM)) return fd;
        g_no_openat2.store(true, std::memory_order_relaxed);
    }
    return Fd(open_by_components(abs_path));
}

}  // namespace ed
