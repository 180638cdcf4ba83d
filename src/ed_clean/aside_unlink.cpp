#include "ed_clean/aside_unlink.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/fd.h"
#include "common/sha256.h"

namespace ed {

AsideNames::AsideNames() {
    uint64_t seed = 0;
    if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof seed)) {
        struct timespec ts = {};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        seed = static_cast<uint64_t>(ts.tv_nsec) ^ (static_cast<uint64_t>(ts.tv_sec) << 30) ^
               (static_cast<uint64_t>(getpid()) << 48);
    }
    state_ = seed;
}

uint64_t AsideNames::draw() {
    // splitmix64: every state gives a different value within a call.
    state_ += 0x9e3779b97f4a7c15ULL;
    uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

uint64_t AsideNames::below(uint64_t bound) { return draw() % bound; }

void AsideNames::next(char *out) { write_aside_name(draw(), out); }

namespace {

bool same_inode(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// What a removal expecting `expected` says of an entry described by st.
Msg judge(const struct stat &st, const ed::ExpectedContent &expected) {
    if (S_ISLNK(st.st_mode)) return Msg::Symlink;
    if (!S_ISREG(st.st_mode)) return Msg::NotRegularFile;
    if (static_cast<uint64_t>(st.st_size) != expected.size) {
        return expected.sha256 ? Msg::JunkChanged : Msg::FileNotEmpty;
    }
    return Msg::None;
}

// Whether the file open on fd holds exactly the expected content.
bool holds_expected(int fd, const ed::ExpectedContent &expected) {
    size_t size = static_cast<size_t>(expected.size), got = 0;
    while (got < size) {
        ssize_t n = pread(fd, expected.buf + got, size - got, static_cast<off_t>(got));
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    unsigned char more, digest[ed::kSha256Len];
    if (pread(fd, &more, 1, static_cast<off_t>(size)) != 0) return false;
    ed::sha256(expected.buf, size, digest);
    return std::memcmp(digest, expected.sha256, ed::kSha256Len) == 0 && expected.looks_like(expected.buf, size);
}

// The message for an entry that could not be opened or moved, by errno.
Msg refusal_for_errno(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR:
            return Msg::PathNotFound;
        case ELOOP:
            return Msg::Symlink;
        case EWOULDBLOCK:  // another process holds a write lease on it
            return Msg::FileInUse;
        case ENXIO:  // a socket
            return Msg::NotRegularFile;
        case EMFILE:
        case ENFILE:
            return Msg::TooManyOpenFiles;
        default:
            return Msg::UnlinkFailed;
    }
}

// The file being removed, open on a descriptor, with the write lease it
// holds; closing the descriptor gives the lease up. This descriptor is the
// only one the library has of the file: a write lease is refused while any
// other is open, its own included.
class CheckedFile {
public:
    explicit CheckedFile(const ExpectedContent &expected) : expected_(expected) {}
    CheckedFile(const CheckedFile &) = delete;
    CheckedFile &operator=(const CheckedFile &) = delete;

    Msg open(int dir_fd, const char *name);
    // Msg::FileInUse when another descriptor of the file is open anywhere,
    // or, where no lease can be had, when another process holds a POSIX or
    // OFD lock on it. Never takes a lock.
    Msg take_lease();
    // Msg::None if the entry `name` of dir_fd is still the checked inode, still
    // empty, and no one has asked to open it since the lease was taken.
    Msg confirm(int dir_fd, const char *name) const;
    // The last refusal came only from another descriptor or lease of the
    // file: one that another thread removing it too would cause.
    bool contended() const { return contended_; }
    // What the file was when it was checked.
    EntryId id() const { return EntryId::of(st_); }

private:
    Msg probe_locks() const;

    const ExpectedContent &expected_;
    Fd fd_;
    struct stat st_ = {};
    bool readable_ = false;  // opened for reading, so a lease can be asked for
    bool leased_ = false;
    mutable bool contended_ = false;  // set by confirm too
};

Msg CheckedFile::open(int dir_fd, const char *name) {
    // O_NONBLOCK: a FIFO or device swapped in never blocks the open; a read-only
    // open changes none of the file's times. Content that is read (a junk
    // file's) is read without changing its access time where the caller may.
    constexpr int kRead = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    fd_.reset(openat(dir_fd, name, expected_.sha256 ? kRead | O_NOATIME : kRead));
    if (!fd_.ok() && errno == EPERM && expected_.sha256) fd_.reset(openat(dir_fd, name, kRead));
    readable_ = fd_.ok();
    if (!fd_.ok() && (errno == EACCES || errno == EPERM)) {
        // Not readable by this user: checked without a lease.
        fd_.reset(openat(dir_fd, name, kEntryHandle));
    }
    if (!fd_.ok()) {
        contended_ = errno == EWOULDBLOCK;
        return refusal_for_errno(errno);
    }
    if (fstat(fd_.get(), &st_) != 0) return Msg::UnlinkFailed;
    if (expected_.sha256 && !readable_) return Msg::JunkChanged;  // its content cannot be read
    return judge(st_, expected_);
}

Msg CheckedFile::take_lease() {
    if (!readable_) return Msg::None;  // an O_PATH descriptor takes no lease and no lock probe
    // A lease break is signalled to the owner of the descriptor, by default
    // with SIGIO, whose default action ends the process. Ask for SIGURG
    // (ignored by default) for the instant between taking the lease and
    // clearing the owner, and clear the owner at once, so the host never
    // sees a signal it did not ask for.
    fcntl(fd_.get(), F_SETSIG, SIGURG);
    if (fcntl(fd_.get(), F_SETLEASE, F_WRLCK) == 0) {
        leased_ = true;
        fcntl(fd_.get(), F_SETOWN, 0);
        return Msg::None;
    }
    // EAGAIN: someone else has the file open, for reading or writing (a lock
    // file of flock(1) is opened read-only). Any other failure (not the
    // owner without CAP_LEASE, no leases on this file system) leaves the
    // lock probe and the other checks to decide.
    if (errno != EAGAIN) return probe_locks();
    contended_ = true;
    return Msg::FileInUse;
}

Msg CheckedFile::probe_locks() const {
    // Asks which lock would stop a write lock on the whole file: any POSIX or
    // OFD lock of another process does. Nothing is taken.
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (fcntl(fd_.get(), F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK) return Msg::FileInUse;
    return Msg::None;
}

Msg CheckedFile::confirm(int dir_fd, const char *name) const {
    struct stat now;
    if (fstatat(dir_fd, name, &now, AT_SYMLINK_NOFOLLOW) != 0) return Msg::PathNotFound;
    if (!same_inode(now, st_)) {
        Msg m = judge(now, expected_);
        // Another zero-byte file put in its place while it was checked: the
        // name is in use by someone else.
        return m == Msg::None ? Msg::FileInUse : m;
    }
    // Checked again after the lease was taken: a writer may have opened,
    // written and closed between the first check and the lease. `now`
    // describes the very inode the descriptor holds.
    if (Msg m = judge(now, expected_); m != Msg::None) return m;
    // While an opener waits for the lease to be given up, the kernel reports
    // the lease as already being downgraded or released.
    if (leased_ && fcntl(fd_.get(), F_GETLEASE) != F_WRLCK) {
        contended_ = true;
        return Msg::FileInUse;
    }
    if (expected_.sha256 && !holds_expected(fd_.get(), expected_)) return Msg::JunkChanged;
    return Msg::None;
}

// One pass of the steps of unlink_aside, on a fresh file.
Msg unlink_aside_once(CheckedFile &file, int dir_fd, const char *name, AsideNames &names, EntryId *gone) {
    Msg m = file.open(dir_fd, name);
    if (m == Msg::None) m = file.take_lease();
    if (m == Msg::None)
        m = unlink_confirmed(dir_fd, name, names, [&](const char *aside) { return file.confirm(dir_fd, aside); });
    if (m == Msg::None) *gone = file.id();
    return m;
}

// Sleeps a random time below 100 microseconds times 2^round.
void pause_before_retry(AsideNames &names, int round) {
    long ns = static_cast<long>(names.below(100000ULL << round));
    struct timespec ts = {0, ns};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

}  // namespace

Msg unlink_aside(int dir_fd, const char *name, AsideNames &names, EntryId *gone, const ExpectedContent &expected) {
    constexpr int kTries = 6;  // pauses of up to 0.1 + 0.2 + ... + 1.6 ms
    for (int i = 0;; i++) {
        Msg m;
        bool contended;
        {
            CheckedFile file(expected);  // closed, its lease given up, before any pause
            m = unlink_aside_once(file, dir_fd, name, names, gone);
            contended = file.contended();
        }
        if (!contended || i + 1 == kTries) return m;
        pause_before_retry(names, i);
    }
}

Aside move_aside(int dir_fd, const char *name, AsideNames &names, char *aside, Msg *why) {
    constexpr int kAttempts = 8;
    for (int i = 0; i < kAttempts; i++) {
        names.next(aside);
        if (renameat2(dir_fd, name, dir_fd, aside, RENAME_NOREPLACE) == 0) return Aside::Moved;
        if (errno == EEXIST) continue;
        if (errno == EINVAL || errno == ENOSYS) return Aside::Unsupported;
        *why = refusal_for_errno(errno);
        return Aside::Failed;
    }
    *why = Msg::UnlinkFailed;
    return Aside::Failed;
}

void move_back(int dir_fd, const char *aside, const char *name) {
    renameat2(dir_fd, aside, dir_fd, name, RENAME_NOREPLACE);
}

}  // namespace ed
