#include "support/mount_ns.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "support/fixture.h"

#ifndef STATX_ATTR_MOUNT_ROOT
#define STATX_ATTR_MOUNT_ROOT 0x00002000
#endif

namespace edtest {

namespace {

constexpr char kReady = 'r';
constexpr char kNoNamespace = 'n';
constexpr char kSetupFailed = 'f';

ssize_t read_byte(int fd, char *c) {
    ssize_t n;
    while ((n = read(fd, c, 1)) < 0 && errno == EINTR) {
    }
    return n;
}

// The child's life: namespace, setup, report, wait, verify.
[[noreturn]] void child_main(int report_fd, int go_fd, const std::function<bool()> &setup,
                             const std::function<bool()> &verify) {
    char c = kNoNamespace;
    if (enter_private_mounts()) c = setup() ? kReady : kSetupFailed;
    if (write(report_fd, &c, 1) != 1 || c != kReady) _exit(2);
    // One byte: verify and leave. End of file (the parent died): leave.
    if (read_byte(go_fd, &c) != 1) _exit(3);
    _exit(verify() ? 0 : 1);
}

}  // namespace

bool enter_private_mounts() {
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

bool MountNsChild::start(const std::function<bool()> &setup, const std::function<bool()> &verify, std::string *why) {
    if (geteuid() != 0) {
        *why = "needs root for a mount namespace of its own";
        return false;
    }
    int report[2], go[2];
    if (pipe2(report, O_CLOEXEC) != 0 || pipe2(go, O_CLOEXEC) != 0) {
        *why = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        close(go[1]);
        child_main(report[1], go[0], setup, verify);
    }
    close(report[1]);
    close(go[0]);
    pid_ = pid;
    go_fd_ = go[1];
    char c = 0;
    ssize_t n = pid > 0 ? read_byte(report[0], &c) : -1;
    close(report[0]);
    if (n == 1 && c == kReady) return true;
    *why = c == kNoNamespace ? "unshare(CLONE_NEWNS) or making mounts private was refused"
                             : "the child could not make its mounts";
    // The child has left, or leaves at the end of file: writing to it could
    // only raise SIGPIPE.
    close(go_fd_);
    go_fd_ = -1;
    stop();
    return false;
}

bool MountNsChild::stop() {
    if (pid_ <= 0) return false;
    bool told = false;
    if (go_fd_ >= 0) {
        char c = 'v';
        told = write(go_fd_, &c, 1) == 1;
        close(go_fd_);
        go_fd_ = -1;
    }
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return told && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

MountNsChild::~MountNsChild() { stop(); }

int in_private_mounts(const std::function<bool()> &fn, std::string *why) {
    if (geteuid() != 0) {
        *why = "needs root for a private mount namespace";
        return kCannot;
    }
    int status = in_child([&] {
        if (!enter_private_mounts()) _exit(kCannot);
        return fn();
    });
    if (status == kCannot) *why = "unshare(CLONE_NEWNS) or making mounts private was refused";
    return status;
}

bool bind_mount(const std::string &from, const std::string &to) {
    if (mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) == 0) return true;
    std::fprintf(stderr, "mount --bind %s %s: %s\n", from.c_str(), to.c_str(), std::strerror(errno));
    return false;
}

bool is_mount_root(const std::string &path) {
    struct statx stx;
    if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, 0, &stx) != 0) return false;
    // The mask tells whether the bit is reported at all; where it is not, the answer is false even
    // for a mount root.
    return (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

}  // namespace edtest
