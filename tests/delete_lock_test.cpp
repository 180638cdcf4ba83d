// Zero-byte files that another process holds open or locked are in use: a
// lock file of flock(1), a cron wrapper or a daemon is opened read-only and
// locked, and removing it would hand the next instance "the same" lock on
// a new file at once. Each case has a real second process holding the file
// (and, in some, a third one waiting to lock it) while this process deletes
// it; each kept file is still the one the holders locked afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "edclean.h"
#include "support/fixture.h"
#include "support/messages.h"
#include "support/waiting.h"

namespace {

using edtest::json_array;
using edtest::TempTree;

enum class Hold { Nothing, OpenReadOnly, Flock, PosixLock, OfdLock };

const char *hold_name(Hold h) {
    switch (h) {
        case Hold::Nothing:
            return "nothing";
        case Hold::OpenReadOnly:
            return "open read-only";
        case Hold::Flock:
            return "flock";
        case Hold::PosixLock:
            return "a POSIX lock";
        case Hold::OfdLock:
            return "an OFD lock";
    }
    return "?";
}

// Opens path read-only, as flock(1) does, and takes the lock h names.
int open_and_hold(const std::string &path, Hold h) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct flock fl = {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    bool ok = h == Hold::OpenReadOnly || (h == Hold::Flock && flock(fd, LOCK_EX) == 0) ||
              (h == Hold::PosixLock && fcntl(fd, F_SETLK, &fl) == 0) ||
              (h == Hold::OfdLock && fcntl(fd, F_OFD_SETLK, &fl) == 0);
    if (!ok) {
        close(fd);
        return -1;
    }
    return fd;
}

// The descriptor still names the file at path: what it locked is what the
// next locker of that name gets.
bool still_the_file_at(int fd, const std::string &path) {
    struct stat mine, named;
    return fstat(fd, &mine) == 0 && lstat(path.c_str(), &named) == 0 && mine.st_ino == named.st_ino &&
           mine.st_dev == named.st_dev && mine.st_nlink > 0;
}

// A second process holding the file, or waiting to flock it (without -n),
// until released; its exit status says whether the file it held or got the
// lock on is, at its release, still the file at the name.
class Holder {
public:
    // waits: block in flock(LOCK_EX) instead of holding h.
    Holder(const std::string &path, Hold h, bool waits) : path_(path) {
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(release_, O_CLOEXEC) != 0) return;
        std::fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(release_[1]);
            int fd = waits ? open(path.c_str(), O_RDONLY | O_CLOEXEC) : open_and_hold(path, h);
            char c = fd >= 0 ? 'r' : 'f';
            if (write(ready[1], &c, 1) != 1 || fd < 0) _exit(2);
            if (waits && flock(fd, LOCK_EX) != 0) _exit(3);
            while (read(release_[0], &c, 1) < 0 && errno == EINTR) {
            }
            _exit(still_the_file_at(fd, path) ? 0 : 1);
        }
        close(ready[1]);
        close(release_[0]);
        char c = 0;
        ready_ = pid_ > 0 && read(ready[0], &c, 1) == 1 && c == 'r';
        close(ready[0]);
    }
    ~Holder() { release(); }

    bool ready() const { return ready_; }
    pid_t pid() const { return pid_; }

    // Lets the process go; true when its file was still the one at the name.
    // A byte, not the end of the pipe: a process forked later holds a copy
    // of its writing end.
    bool release() {
        if (pid_ <= 0) return false;
        char c = 'g';
        if (ready_ && write(release_[1], &c, 1) != 1) kill(pid_, SIGKILL);
        close(release_[1]);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return ready_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    std::string path_;
    pid_t pid_ = -1;
    int release_[2] = {-1, -1};
    bool ready_ = false;
};

// True once /proc/locks shows a process blocked waiting for a lock on the
// inode (a line "N: -> FLOCK ... dev:ino ..."), within twenty seconds.
bool someone_waits_on(ino_t ino) {
    const std::string needle = ":" + std::to_string(ino) + " ";
    return edtest::eventually([&] {
        std::ifstream locks("/proc/locks");
        std::string line;
        while (std::getline(locks, line)) {
            if (line.find("->") != std::string::npos && line.find(needle) != std::string::npos) return true;
        }
        return false;
    });
}

struct LockCase {
    Hold hold;
    bool with_waiter;  // a third process blocked in flock(LOCK_EX) on it
};

// Deletes path while the case's processes hold it; true when the outcome is
// the expected one (kept with "refused: file in use" unless nothing holds
// it, and every holder's file still the one at the name).
bool delete_while_held(const std::string &path, const LockCase &c) {
    Holder holder(path, c.hold, false);
    if (c.hold != Hold::Nothing && !holder.ready()) {
        ADD_FAILURE() << "the holder could not take " << hold_name(c.hold);
        return false;
    }
    struct stat st;
    lstat(path.c_str(), &st);
    std::optional<Holder> waiter;
    if (c.with_waiter) {
        waiter.emplace(path, c.hold, true);
        EXPECT_TRUE(waiter->ready());
        if (c.hold == Hold::Flock) {
            EXPECT_TRUE(someone_waits_on(st.st_ino)) << "the waiter never blocked";
        }
    }
    int n = edclean_delete_files(json_array({path}).c_str());
    std::string msg = edclean_last_error();
    bool held = c.hold != Hold::Nothing || c.with_waiter;
    if (c.hold == Hold::Nothing) holder.release();
    EXPECT_EQ(n, held ? 0 : 1);
    EXPECT_EQ(msg, held ? edtest::messages::kInUse : "");
    EXPECT_EQ(edtest::lexists(path), held);
    if (c.hold != Hold::Nothing) {
        EXPECT_TRUE(holder.release()) << "the holder's file was removed";
    }
    if (c.with_waiter) {
        EXPECT_TRUE(waiter->release()) << "the waiter got its lock on a removed file";
    }
    return !testing::Test::HasFailure();
}

TEST(DeleteLocked, AFileHeldOpenOrLockedByAnotherProcessIsKept) {
    const LockCase cases[] = {
        {Hold::Nothing, false},  {Hold::OpenReadOnly, false}, {Hold::Flock, false},       {Hold::PosixLock, false},
        {Hold::OfdLock, false},  {Hold::Nothing, true},       {Hold::OpenReadOnly, true}, {Hold::Flock, true},
        {Hold::PosixLock, true}, {Hold::OfdLock, true},
    };
    for (const LockCase &c : cases) {
        SCOPED_TRACE(std::string(hold_name(c.hold)) + (c.with_waiter ? ", another locker waiting" : ""));
        TempTree t;
        const std::string path = t.file("lock");
        edtest::register_roots({t.root()});
        delete_while_held(path, c);
    }
}

// Where this caller may not take a lease (not the file's owner, without
// CAP_LEASE), POSIX and OFD locks of others are still found by asking for
// the lock that would conflict, without taking it.
TEST(DeleteLocked, WithoutALeaseLocksAreStillFound) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to own the file while another user deletes it";
    for (Hold h : {Hold::PosixLock, Hold::OfdLock}) {
        SCOPED_TRACE(hold_name(h));
        TempTree t;
        chmod(t.root().c_str(), 0755);
        const std::string dir = t.dir("shared");
        chmod(dir.c_str(), 0777);
        const std::string path = t.file("shared/lock");
        Holder holder(path, h, false);
        ASSERT_TRUE(holder.ready());
        int status = edtest::as_unprivileged([&] {
            edtest::register_roots({t.root()});
            int n = edclean_delete_files(json_array({path}).c_str());
            if (n == 0 && std::string(edclean_last_error()) == edtest::messages::kInUse) return true;
            std::fprintf(stderr, "got %d \"%s\"\n", n, edclean_last_error());
            return false;
        });
        ASSERT_NE(status, -1) << "cannot switch to an unprivileged user";
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(holder.release()) << "the holder's file was removed";
    }
}

}  // namespace
