#include "clean/tree_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "path_tree.h"
#include "ui/escape.h"

namespace cli {

namespace {

struct Wanted {
    int mode = LOCK_SH;
    const std::string *root = nullptr;  // the DIR it is locked for
};

// Every directory to lock, by path (so in byte order): each root
// exclusively, each directory above one shared, unless it is a root too.
std::map<std::string, Wanted> directories_for(const Paths &roots) {
    std::map<std::string, Wanted> out;
    for (const std::string &root : roots) {
        out[root] = Wanted{LOCK_EX, &root};
        for (std::string d = root; d != "/";) {
            d = parent_of(d);
            if (!out.emplace(d, Wanted{LOCK_SH, &root}).second) break;  // so are the directories above it
        }
    }
    return out;
}

std::string taken_by(long pid) {
    return "another clean is running on this tree" + (pid > 0 ? " (pid " + std::to_string(pid) + ")" : "");
}

// The process that holds a flock on the file with this device and inode,
// other than this one, as /proc/locks names it; 0 when it names none.
long flock_holder(dev_t dev, ino_t ino) {
    std::ifstream in("/proc/locks");
    char want[64];
    std::snprintf(want, sizeof want, "%02x:%02x:%llu", major(dev), minor(dev), static_cast<unsigned long long>(ino));
    for (std::string line; std::getline(in, line);) {
        // "1: FLOCK  ADVISORY  WRITE 1234 fd:00:5678 0 EOF"; a waiter's
        // line has "->" after the number.
        std::istringstream words(line);
        std::string number, kind, advisory, access, where;
        long pid = 0;
        if (!(words >> number >> kind) || kind != "FLOCK") continue;
        if (!(words >> advisory >> access >> pid >> where)) continue;
        if (where == want && pid > 0 && pid != getpid()) return pid;
    }
    return 0;
}

// The holder of the flock that keeps fd's directory from being locked.
long holder_of(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 ? flock_holder(st.st_dev, st.st_ino) : 0;
}

// flock(fd, mode), waiting as long as it takes.
int wait_for_lock(int fd, int mode) {
    int rc;
    while ((rc = flock(fd, mode)) != 0 && errno == EINTR) {
    }
    return rc;
}

}  // namespace

std::optional<TreeLock> TreeLock::take(const Paths &roots, bool wait, std::string *error) {
    TreeLock lock;
    bool said = false;  // that it waits
    for (const auto &[dir, wanted] : directories_for(roots)) {
        ed::Fd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
        int rc = fd.ok() ? flock(fd.get(), wanted.mode | LOCK_NB) : -1;
        if (rc != 0 && fd.ok() && errno == EWOULDBLOCK) {
            long holder = holder_of(fd.get());
            if (!wait) {
                *error = "cannot clean " + shown(*wanted.root) + ": " + taken_by(holder) + "; --wait waits for it";
                return std::nullopt;
            }
            if (!said) warn("waiting, since " + taken_by(holder));
            said = true;
            rc = wait_for_lock(fd.get(), wanted.mode);
        }
        if (rc == 0) {
            lock.held_.push_back(std::move(fd));
        } else {
            warn("cannot lock " + shown(dir) + " against other cleans (" + std::strerror(errno) + "); going on");
        }
    }
    return lock;
}

}  // namespace cli
