/*
 * Opens a directory with one openat2 call that refuses links anywhere in the path, or else walks
 * down from "/" one component at a time. The first ENOSYS or EPERM sets a process-wide flag, after
 * which calls go straight to the walk.
 */
#include "nofollow.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace cli {

namespace {

constexpr int kDirPath = O_PATH | O_DIRECTORY | O_CLOEXEC;

// -1 with ENOSYS where the kernel (or a sandbox) lacks openat2.
int by_openat2(const std::string &abs_path) {
#if defined(SYS_openat2)
    struct open_how how = {};
    how.flags = kDirPath;
    how.resolve = RESOLVE_NO_SYMLINKS;
    return static_cast<int>(syscall(SYS_openat2, AT_FDCWD, abs_path.c_str(), &how, sizeof how));
#else
    (void)abs_path;
    errno = ENOSYS;
    return -1;
#endif
}

// One component at a time, each opened with O_NOFOLLOW.
ed::Fd by_components(const std::string &abs_path) {
    ed::Fd fd(open("/", kDirPath));
    for (size_t at = 0; fd.ok() && at < abs_path.size();) {
        size_t end = abs_path.find('/', at);
        if (end == std::string::npos) end = abs_path.size();
        // Leading, doubled and trailing slashes give an empty component, which is skipped.
        if (end > at) {
            std::string name = abs_path.substr(at, end - at);
            // The next directory is opened relative to the current descriptor before the
            // assignment replaces it. O_PATH with O_NOFOLLOW alone would open a link itself;
            // O_DIRECTORY turns that into a failure.
            fd = ed::Fd(openat(fd.get(), name.c_str(), kDirPath | O_NOFOLLOW));
        }
        at = end + 1;
    }
    return fd;
}

std::atomic<bool> g_no_openat2{false};  // set once the kernel said it has none

}  // namespace

ed::Fd open_dir_no_links(const std::string &abs_path) {
    if (abs_path.empty() || abs_path[0] != '/') {
        errno = EINVAL;
        return ed::Fd();
    }
    if (!g_no_openat2.load(std::memory_order_relaxed)) {
        ed::Fd fd(by_openat2(abs_path));
        if (fd.ok() || (errno != ENOSYS && errno != EPERM)) return fd;
        g_no_openat2.store(true, std::memory_order_relaxed);
    }
    return by_components(abs_path);
}

}  // namespace cli
