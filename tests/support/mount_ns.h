// A service-like child process that lives in a mount namespace of its own:
// it makes its mounts there, where this process does not see them, holds
// them until it is told to stop, and then reports whether they are all
// still in place. Needs root; nothing it mounts is seen outside it, and its
// namespace ends with it.
#ifndef EDCLEAN_TESTS_SUPPORT_MOUNT_NS_H
#define EDCLEAN_TESTS_SUPPORT_MOUNT_NS_H

#include <sys/types.h>

#include <functional>
#include <string>

namespace edtest {

class MountNsChild {
public:
    MountNsChild() = default;
    ~MountNsChild();  // stops the child if it still runs
    MountNsChild(const MountNsChild &) = delete;
    MountNsChild &operator=(const MountNsChild &) = delete;

    // Forks the child, which makes a private mount namespace, runs setup
    // there and then waits; verify is what it runs, in its namespace, when
    // told to stop. true once setup succeeded; otherwise false with the
    // reason in *why (no root, no namespace, or setup failed: setup writes
    // its own reason to stderr).
    bool start(const std::function<bool()> &setup, const std::function<bool()> &verify, std::string *why);

    // Tells the child to run verify and leave; true when verify returned
    // true. false when there is no child.
    bool stop();

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int go_fd_ = -1;  // a byte written to it lets the child verify and leave
};

// Moves the calling process into a mount namespace of its own and makes
// every mount there private, so that what it mounts from then on is never
// seen outside it. false when the kernel refuses either step (no root, no
// namespaces); the process may then be half-way and should not mount.
bool enter_private_mounts();

// The status in_private_mounts gives when the namespace cannot be had.
constexpr int kCannot = 77;

// Runs fn in a forked child with a private mount namespace, so that what it
// mounts is never seen outside it. Returns the child's status (see
// in_child), or kCannot with the reason in *why when this process may not
// make one.
int in_private_mounts(const std::function<bool()> &fn, std::string *why);

// mount --bind from to; false with the reason on stderr.
bool bind_mount(const std::string &from, const std::string &to);

// The entry at path is the root of a mount in the calling process's
// namespace.
bool is_mount_root(const std::string &path);

}  // namespace edtest

#endif
