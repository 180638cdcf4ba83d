// Running the rest of a program as the only process in sight.
//
// Scans and deletions read the mount table of every process they can see,
// so a process starting or ending elsewhere (another test's mount namespace,
// say) changes what they allocate and how long they take from one call to
// the next. Programs that count allocations or calls per second (the
// allocation-failure sweeps, the fuzzers) therefore go on in a PID namespace
// of their own, with their own /proc, where nothing else runs. Header-only,
// for the tests and the fuzzers alike.
#ifndef EDCLEAN_TESTS_SUPPORT_ALONE_H
#define EDCLEAN_TESTS_SUPPORT_ALONE_H

#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace edtest {

namespace alone_detail {

constexpr int kNoNamespace = 77;  // a child that could not have its namespace

// The exit status of the child, or 1 when it did not exit.
inline int wait_for(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace alone_detail

// Where it can (as root), returns in a new process that is PID 1 of its own
// PID namespace, in a private mount namespace with /proc mounted afresh;
// the caller's process waits for it and leaves with its exit status, and
// each process in between dies with its parent. Elsewhere it returns in the
// caller's process, changing nothing. Call before anything else is set up.
inline void run_alone_among_processes() {
    using alone_detail::kNoNamespace;
    using alone_detail::wait_for;
    if (geteuid() != 0) return;
    std::fflush(nullptr);
    pid_t middle = fork();
    if (middle < 0) return;
    if (middle > 0) {
        int status = wait_for(middle);
        if (status == kNoNamespace) return;  // go on here after all
        std::_Exit(status);
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) std::_Exit(kNoNamespace);
    pid_t runner = fork();
    if (runner < 0) std::_Exit(kNoNamespace);
    if (runner > 0) std::_Exit(wait_for(runner));
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
        std::_Exit(kNoNamespace);
    }
}

}  // namespace edtest

#endif
