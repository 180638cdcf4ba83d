// Reading the mount tables of every visible namespace with libmount, and
// the hash tables (common/hash_slots.h) the questions are answered from.
// The tables' own memory comes through the library's allocation seam;
// libmount, opendir and fdopen allocate with malloc of their own, and a
// failure of theirs refuses the call just the same (Msg::OutOfMemory),
// never "no mount point".
#include "common/mount_points.h"

#include <dirent.h>
#include <fcntl.h>
#include <libmount.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/fd.h"
#include "common/hash.h"
#include "common/limits.h"

namespace ed {

bool MountPoints::TableKey::operator==(const TableKey &o) const {
    return ns_dev == o.ns_dev && ns_ino == o.ns_ino && root_dev == o.root_dev && root_ino == o.root_ino;
}

namespace {

uint32_t mix(uint64_t a, uint64_t b, uint32_t h) {
    uint64_t x = (a * 0x9e3779b97f4a7c15ULL) ^ (b + 0xbf58476d1ce4e5b9ULL + (uint64_t{h} << 7));
    x ^= x >> 31;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 29;
    return static_cast<uint32_t>(x ^ (x >> 32));
}

uint32_t point_hash(dev_t dev, ino_t ino, const char *name, size_t len) {
    return mix(static_cast<uint64_t>(dev), static_cast<uint64_t>(ino), hash_bytes(name, len));
}

uint32_t dir_hash(dev_t dev, ino_t ino) { return mix(static_cast<uint64_t>(dev), static_cast<uint64_t>(ino), 0); }

uint32_t device_hash(dev_t dev) { return mix(static_cast<uint64_t>(dev), 0, 0); }

// What a failed open of something of /proc (errno err) means for the read:
// Msg::None when what it names is simply not visible (gone, or this caller
// may not inspect it), else the refusal, since running out of memory or
// descriptors must never pass for "no mount point".
Msg failed_open(int err) {
    switch (err) {
        case ENOENT:
        case ESRCH:
        case EACCES:
        case EPERM:
        case EINVAL:  // a process that is ending has no namespaces
        case ENOTDIR:
            return Msg::None;
        case ENOMEM:
            return Msg::OutOfMemory;
        case EMFILE:
        case ENFILE:
            return Msg::TooManyOpenFiles;
        default:
            return Msg::MountTableUnreadable;
    }
}

// A parse error in a table makes the whole read fail instead of skipping
// the line: a mount point lost there would look like none.
int fail_on_parse_error(struct libmnt_table *, const char *, int) { return -EINVAL; }

bool is_pid_name(const char *s) {
    if (*s == '\0') return false;
    for (; *s; s++) {
        if (*s < '0' || *s > '9') return false;
    }
    return true;
}

// Owners for libmount's objects.
struct MntTable {
    struct libmnt_table *tb = mnt_new_table();
    ~MntTable() {
        if (tb) mnt_unref_table(tb);
    }
};
struct MntIter {
    struct libmnt_iter *it = mnt_new_iter(MNT_ITER_FORWARD);
    ~MntIter() {
        if (it) mnt_free_iter(it);
    }
};
struct ProcDir {
    DIR *d = opendir("/proc");
    ~ProcDir() {
        if (d) closedir(d);
    }
};

}  // namespace

// Reads one process's table into the MountPoints, the directory of each
// mount point opened through that process's root.
class MountPoints::TableReader {
public:
    TableReader(MountPoints &out, int root_fd, char *dir_buf) : out_(out), root_(root_fd), dir_(dir_buf) {}

    Msg read(int pid_dir) {
        Fd fd(openat(pid_dir, "mountinfo", O_RDONLY | O_CLOEXEC));
        if (!fd.ok()) return failed_open(errno);
        FILE *f = fdopen(fd.get(), "re");
        if (!f) return Msg::OutOfMemory;
        fd.release();
        MntTable table;
        if (!table.tb) {
            fclose(f);
            return Msg::OutOfMemory;
        }
        mnt_table_set_parser_errcb(table.tb, fail_on_parse_error);
        int rc = mnt_table_parse_stream(table.tb, f, "mountinfo");
        fclose(f);
        if (rc == -ENOMEM) return Msg::OutOfMemory;
        if (rc != 0) return Msg::MountTableUnreadable;
        return add_all(table.tb);
    }

private:
    Msg add_all(struct libmnt_table *tb) {
        MntIter iter;
        if (!iter.it) return Msg::OutOfMemory;
        struct libmnt_fs *fs = nullptr;
        while (mnt_table_next_fs(tb, iter.it, &fs) == 0) {
            const char *type = mnt_fs_get_fstype(fs);
            if (type && !out_.add_device(mnt_fs_get_devno(fs), type)) return Msg::OutOfMemory;
            const char *target = mnt_fs_get_target(fs);
            Msg m = target ? add_target(target) : Msg::None;
            if (m != Msg::None) return m;
        }
        return Msg::None;
    }

    // Adds the mount point at target (absolute within the process's root).
    // A directory that is gone or out of reach is one this read does not
    // see; running out of memory or descriptors refuses.
    Msg add_target(const char *target) {
        const char *slash = std::strrchr(target, '/');
        if (target[0] != '/' || !slash || slash[1] == '\0') return Msg::None;  // the root has no name
        size_t dir_len = static_cast<size_t>(slash - target);
        if (dir_len >= kPathMax) return Msg::None;
        struct stat st;
        if (!dir_stat(target, dir_len, &st)) return last_refusal_;
        const char *name = slash + 1;
        return out_.add_point(st.st_dev, st.st_ino, name, std::strlen(name)) ? Msg::None : Msg::OutOfMemory;
    }

    // The directory target[0, dir_len) reached from the process's root;
    // false when it cannot be, with last_refusal_ what that means.
    // Consecutive mount points often share it, so the last one is kept.
    bool dir_stat(const char *target, size_t dir_len, struct stat *st) {
        if (have_last_ && dir_len == last_len_ && std::memcmp(dir_, target, dir_len) == 0) {
            *st = last_;
            return last_ok_;
        }
        std::memcpy(dir_, target, dir_len);
        dir_[dir_len] = '\0';
        have_last_ = true;
        last_len_ = dir_len;
        last_refusal_ = Msg::None;
        if (dir_len == 0) {
            last_ok_ = fstat(root_, &last_) == 0;
        } else {
            // Relative to the root; the last component is not followed, so an
            // automount trigger there stays untriggered.
            Fd d(openat(root_, dir_ + 1, kEntryHandle));
            if (!d.ok() && errno != ELOOP) last_refusal_ = failed_open(errno);
            last_ok_ = d.ok() && fstat(d.get(), &last_) == 0 && S_ISDIR(last_.st_mode);
        }
        *st = last_;
        return last_ok_;
    }

    MountPoints &out_;
    int root_;
    char *dir_;  // kPathMax bytes
    bool have_last_ = false;
    bool last_ok_ = false;
    Msg last_refusal_ = Msg::None;
    size_t last_len_ = 0;
    struct stat last_ = {};
};

void MountPoints::clear() {
    name_bits_.free_all();
    points_.free_all();
    point_slots_.release();
    dirs_.free_all();
    dir_slots_.release();
    devices_.free_all();
    device_slots_.release();
    text_.free_all();
}

bool MountPoints::add_text(const char *s, size_t len, uint32_t *at) {
    if (text_.size() + len + 1 > UINT32_MAX) return false;
    *at = static_cast<uint32_t>(text_.size());
    if (!text_.reserve(text_.size() + len + 1)) return false;
    for (size_t i = 0; i < len; i++) text_.push(s[i]);
    return text_.push('\0');
}

long MountPoints::find_point(uint32_t hash, dev_t dir_dev, ino_t dir_ino, const char *name) const {
    return point_slots_.find(hash, [&](size_t i) {
        const Point &p = points_[i];
        return p.dir_dev == dir_dev && p.dir_ino == dir_ino && std::strcmp(&text_[p.name_at], name) == 0;
    });
}

long MountPoints::find_dir(uint32_t hash, dev_t dev, ino_t ino) const {
    return dir_slots_.find(hash, [&](size_t i) { return dirs_[i].dev == dev && dirs_[i].ino == ino; });
}

long MountPoints::find_device(uint32_t hash, dev_t dev) const {
    return device_slots_.find(hash, [&](size_t i) { return devices_[i].dev == dev; });
}

bool MountPoints::add_point(dev_t dir_dev, ino_t dir_ino, const char *name, size_t len) {
    uint32_t h = point_hash(dir_dev, dir_ino, name, len);
    if (find_point(h, dir_dev, dir_ino, name) >= 0) return true;  // seen from another namespace already
    Point p = {dir_dev, dir_ino, 0};
    if (!add_text(name, len, &p.name_at) || !points_.push(p) || !point_slots_.insert(h, points_.size() - 1)) {
        return false;
    }
    return add_dir(dir_dev, dir_ino);
}

bool MountPoints::add_dir(dev_t dev, ino_t ino) {
    uint32_t h = dir_hash(dev, ino);
    if (find_dir(h, dev, ino) >= 0) return true;
    return dirs_.push(Dir{dev, ino}) && dir_slots_.insert(h, dirs_.size() - 1);
}

bool MountPoints::holds_points(dev_t dir_dev, ino_t dir_ino) const {
    return find_dir(dir_hash(dir_dev, dir_ino), dir_dev, dir_ino) >= 0;
}

bool MountPoints::add_device(dev_t dev, const char *type) {
    uint32_t h = device_hash(dev);
    if (find_device(h, dev) >= 0) return true;  // one device has one type
    Device d = {dev, 0};
    return add_text(type, std::strlen(type), &d.type_at) && devices_.push(d) &&
           device_slots_.insert(h, devices_.size() - 1);
}

// Sixteen bits or more per name, so that about one name in sixteen that no
// mount point has still passes may_be_named.
bool MountPoints::index_names() {
    size_t words = 1;
    while (words * 64 < 16 * points_.size()) words *= 2;
    if (!name_bits_.reserve(words)) return false;
    for (size_t i = 0; i < words; i++) name_bits_.push(0);
    size_t mask = words * 64 - 1;
    for (const Point &p : points_) {
        const char *name = &text_[p.name_at];
        size_t bit = hash_bytes(name, std::strlen(name)) & mask;
        name_bits_[bit / 64] |= uint64_t{1} << (bit % 64);
    }
    return true;
}

bool MountPoints::may_be_named(const char *name) const {
    if (name_bits_.empty()) return false;
    size_t bit = hash_bytes(name, std::strlen(name)) & (name_bits_.size() * 64 - 1);
    return (name_bits_[bit / 64] >> (bit % 64)) & 1;
}

bool MountPoints::contains(dev_t dir_dev, ino_t dir_ino, const char *name) const {
    return find_point(point_hash(dir_dev, dir_ino, name, std::strlen(name)), dir_dev, dir_ino, name) >= 0;
}

const char *MountPoints::fs_type(dev_t dev) const {
    long i = find_device(device_hash(dev), dev);
    return i < 0 ? nullptr : &text_[devices_[i].type_at];
}

namespace {

using TableKey = MountPoints::TableKey;

// The namespace and root of the process whose /proc directory is `dir`
// relative to at (the directory itself when dir is ""). false when they
// cannot be had (the process ended, or this caller may not inspect it).
bool table_key(int at, const char *dir, TableKey *key) {
    char path[64];
    struct stat ns, rt;
    if (std::snprintf(path, sizeof path, "%s%sns/mnt", dir, *dir ? "/" : "") >= static_cast<int>(sizeof path) ||
        fstatat(at, path, &ns, 0) != 0) {
        return false;
    }
    std::snprintf(path, sizeof path, "%s%sroot", dir, *dir ? "/" : "");
    if (fstatat(at, path, &rt, 0) != 0) return false;
    *key = TableKey{ns.st_dev, ns.st_ino, rt.st_dev, rt.st_ino};
    return true;
}

bool seen_before(const PodVec<TableKey> &seen, const TableKey &key) {
    for (const TableKey &k : seen) {
        if (k == key) return true;
    }
    return false;
}

}  // namespace

Msg MountPoints::load() {
    clear();
    ProcDir proc;
    if (!proc.d) return failed_open(errno);  // no /proc: no other namespace is visible
    char *dir_buf = static_cast<char *>(mem_alloc(kPathMax));
    if (!dir_buf) return Msg::OutOfMemory;
    PodVec<TableKey> seen;
    Msg m = Msg::None;
    while (struct dirent *e = readdir(proc.d)) {
        TableKey key;
        // Most processes share a table already read: two stats tell so.
        if (!is_pid_name(e->d_name) || !table_key(dirfd(proc.d), e->d_name, &key) || seen_before(seen, key)) continue;
        m = read_new_table(dirfd(proc.d), e->d_name, dir_buf, seen);
        if (m != Msg::None) break;
    }
    mem_free(dir_buf);
    if (m == Msg::None && !index_names()) m = Msg::OutOfMemory;
    if (m != Msg::None) clear();
    return m;
}

// Reads the table of the process `pid` if its namespace and root are not
// among seen yet. Everything of it is reached from its own directory, so a
// number reused by a new process meanwhile cannot mix two of them.
Msg MountPoints::read_new_table(int proc_fd, const char *pid, char *dir_buf, PodVec<TableKey> &seen) {
    Fd pid_dir(openat(proc_fd, pid, kDirHandle));
    TableKey key;
    if (!pid_dir.ok()) return failed_open(errno);
    if (!table_key(pid_dir.get(), "", &key) || seen_before(seen, key)) return Msg::None;
    Fd root(openat(pid_dir.get(), "root", kDirHandle));
    if (!root.ok()) return failed_open(errno);
    if (!seen.push(key)) return Msg::OutOfMemory;
    return TableReader(*this, root.get(), dir_buf).read(pid_dir.get());
}

bool stat_and_mount_root(int dir_fd, const char *name, int flags, struct stat *st, bool *mount_root) {
    struct statx stx;
    constexpr unsigned kWant = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_UID | STATX_GID | STATX_INO | STATX_SIZE;
    if (statx(dir_fd, name, flags | AT_NO_AUTOMOUNT, kWant, &stx) != 0) return false;
    *st = {};
    st->st_dev = makedev(stx.stx_dev_major, stx.stx_dev_minor);
    st->st_ino = stx.stx_ino;
    st->st_mode = stx.stx_mode;
    st->st_nlink = stx.stx_nlink;
    st->st_uid = stx.stx_uid;
    st->st_gid = stx.stx_gid;
    st->st_size = static_cast<off_t>(stx.stx_size);
    *mount_root = is_mount_root(stx);
    return true;
}

bool is_mount_root_here(int dir_fd, const char *name) {
    struct stat st;
    bool root = false;
    return stat_and_mount_root(dir_fd, name, AT_SYMLINK_NOFOLLOW, &st, &root) && root;
}

}  // namespace ed
