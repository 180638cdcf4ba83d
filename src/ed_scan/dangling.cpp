#include "ed_scan/dangling.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "common/fd.h"
#include "common/pseudo_fs.h"

namespace {

// The names of lock tokens that are links dangling by design.
constexpr const char *kLockNames[] = {"lock", "SingletonLock", "SingletonCookie", "SingletonSocket"};

// Where a link is never offered, each with every path below it.
constexpr const char *kKeptTrees[] = {
    "/media", "/run/media", "/mnt",  // removable media
    "/bin",   "/boot",      "/dev", "/etc",  "/lib", "/lib32", "/lib64", "/libx32",
    "/opt",   "/proc",      "/run", "/sbin", "/sys", "/usr",   "/var",
};
// The one place under a kept tree where links are offered.
constexpr const char *kOfferedBelowKept = "/var/tmp";

// path (len bytes) is tree or lies below it.
bool at_or_below(const char *path, size_t len, const char *tree) {
    size_t n = std::strlen(tree);
    return len >= n && std::memcmp(path, tree, n) == 0 && (len == n || path[n] == '/');
}

// Magic numbers (statfs) of file systems whose lookups may wait on a server
// or a user-space daemon, or whose answers say nothing of a missing file.
constexpr unsigned long kRemoteMagic[] = {
    0x6969,      // nfs
    0x517b,      // smb
    0xff534d42,  // cifs
    0xfe534d42,  // smb2
    0x65735546,  // fuse
    0x5346414f,  // afs
    0x6b414653,  // kafs
    0x00c36400,  // ceph
    0x01021997,  // 9p
    0x73757245,  // coda
    0x564c,      // ncp
    0x0bd00bd0,  // lustre
    0x01161970,  // gfs2
    0x7461636f,  // ocfs2
    0x0187,      // autofs
};

// Whether names may be looked up in the directory open on fd.
bool local_dir(int fd) {
    struct statfs fs;
    if (fstatfs(fd, &fs) != 0) return false;
    unsigned long magic = static_cast<unsigned long>(fs.f_type) & 0xffffffffUL;
    for (unsigned long m : kRemoteMagic) {
        if (magic == m) return false;
    }
    return ed::pseudo_fs_type(magic, nullptr) == nullptr;
}

constexpr int kMaxLinkHops = 40;             // as the kernel's own limit
constexpr uint64_t kAutomount = 0x00001000;  // STATX_ATTR_AUTOMOUNT

// The text still to resolve, pending[pos, end).
struct Pending {
    char *buf;
    size_t size;
    size_t pos;
    size_t end;

    bool done() const { return pos == end; }
    bool starts_absolute() const { return buf[pos] == '/'; }
    void skip_slashes() {
        while (pos < end && buf[pos] == '/') pos++;
    }
    // Replaces what comes before pos with text (len bytes): the link just met
    // is resolved in its place, followed by what was left after it. false
    // when the result does not fit.
    bool splice(const char *text, size_t len, bool slash_after) {
        size_t rest = end - pos;
        size_t need = len + (slash_after ? 1 : 0) + rest;
        if (need >= size) return false;
        std::memmove(buf + len + (slash_after ? 1 : 0), buf + pos, rest);
        std::memcpy(buf, text, len);
        if (slash_after) buf[len] = '/';
        pos = 0;
        end = need;
        buf[end] = '\0';
        return true;
    }
};

}  // namespace

namespace ed {

bool link_never_offered(const char *path, size_t len, const char *name) {
    if (name[0] == '.' && name[1] == '#') return true;
    for (const char *lock : kLockNames) {
        if (std::strcmp(name, lock) == 0) return true;
    }
    if (at_or_below(path, len, kOfferedBelowKept)) return false;
    for (const char *tree : kKeptTrees) {
        if (at_or_below(path, len, tree)) return true;
    }
    return false;
}

bool read_link_target(int dir_fd, const char *name, char *out, size_t *len) {
    ssize_t n = readlinkat(dir_fd, name, out, kPathMax);
    if (n <= 0 || static_cast<size_t>(n) >= kPathMax) return false;
    out[n] = '\0';
    *len = static_cast<size_t>(n);
    return true;
}

LinkEnd resolve_link_target(int dir_fd, const char *target, size_t len, LinkScratch &scratch) {
    if (len == 0 || len >= sizeof scratch.pending) return LinkEnd::unknown;
    std::memcpy(scratch.pending, target, len);
    scratch.pending[len] = '\0';
    Pending p{scratch.pending, sizeof scratch.pending, 0, len};
    Fd cur(openat(dir_fd, ".", kDirHandle));
    int hops = 0;
    while (cur.ok()) {
        if (p.starts_absolute()) cur.reset(open("/", kDirHandle));
        p.skip_slashes();
        if (p.done()) return LinkEnd::resolves;  // a directory, reached
        char *name = p.buf + p.pos;
        size_t nlen = 0;
        while (p.pos + nlen < p.end && name[nlen] != '/') nlen++;
        bool slash_after = p.pos + nlen < p.end;
        p.pos += nlen;
        if (slash_after) p.buf[p.pos++] = '\0';  // name ends here; the rest follows it
        // name is NUL-terminated now in either case (buf[end] is NUL).
        if (nlen == 1 && name[0] == '.') continue;
        if (!local_dir(cur.get())) return LinkEnd::unknown;
        if (nlen == 2 && name[0] == '.' && name[1] == '.') {
            cur.reset(openat(cur.get(), "..", kDirHandle));
            continue;
        }
        struct statx stx;
        if (statx(cur.get(), name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, STATX_TYPE, &stx) != 0) {
            return errno == ENOENT || errno == ENOTDIR ? LinkEnd::dangles : LinkEnd::unknown;
        }
        if ((stx.stx_attributes_mask & kAutomount) && (stx.stx_attributes & kAutomount)) return LinkEnd::unknown;
        if (S_ISLNK(stx.stx_mode)) {
            size_t tlen = 0;
            if (++hops > kMaxLinkHops || !read_link_target(cur.get(), name, scratch.text, &tlen)) {
                return LinkEnd::unknown;
            }
            // A slash after the link, even a last one, asks for a directory.
            bool more = slash_after;
            if (!p.splice(scratch.text, tlen, more)) return LinkEnd::unknown;
            continue;
        }
        if (S_ISDIR(stx.stx_mode)) {
            cur.reset(openat(cur.get(), name, kDirHandle | O_NOFOLLOW));
            continue;
        }
        // Something else than a directory: the end, unless more is asked of it.
        return slash_after ? LinkEnd::dangles : LinkEnd::resolves;
    }
    return LinkEnd::unknown;
}

}  // namespace ed
