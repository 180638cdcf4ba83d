// An owned file descriptor, the flags of a bare handle (of a directory, and
// of an entry itself), and the one way the library opens a directory for
// reading without following a link in its last component (the walk's
// descents, a scan root's first open, the deletions' emptiness reads).
#ifndef EDCLEAN_COMMON_FD_H
#define EDCLEAN_COMMON_FD_H

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace ed {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd &&o) noexcept : fd_(o.release()) {}
    Fd &operator=(Fd &&o) noexcept {
        if (this != &o) {
            reset();
            fd_ = o.release();
        }
        return *this;
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;

    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// The flags of a bare directory handle: O_PATH (it reads nothing, and a
// directory this user may not read still gives one), a directory, closed on
// exec. Add O_NOFOLLOW to refuse a final link.
constexpr int kDirHandle = O_PATH | O_DIRECTORY | O_CLOEXEC;

// The flags of a bare handle of whatever an entry is, a link itself rather
// than where it leads: for describing an entry, or asking its file system,
// without opening (so without setting off an automount or a device).
constexpr int kEntryHandle = O_PATH | O_NOFOLLOW | O_CLOEXEC;

// Opens the directory `name` relative to the directory open on `at`
// (AT_FDCWD: relative to the working directory, or a whole path) for
// reading, never through a symbolic link in its last component, and closed
// on exec.
inline Fd open_dir_nofollow(int at, const char *name) {
    return Fd(openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

}  // namespace ed

#endif
