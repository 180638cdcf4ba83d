// The mount points of every mount namespace the caller can see, read once
// and asked many times: "is the entry NAME of the directory with device D
// and inode I a mount point somewhere?", and "what file-system type does
// the mount table give device D?".
//
// A mount point is identified by the directory that holds it and its name,
// never by its own path: the path leads to the root of what is mounted
// there, and in another namespace the same directory may be reached by a
// different path or by none at all. Each mount table lists its mounts by
// their path within one process's root; that path's directory part is
// opened through /proc/PID/root of that process (O_PATH, the last
// component not followed, so no automount is triggered), which walks that
// namespace's own mounts and yields the directory as this process sees it.
//
// What a table read does not see:
//   - namespaces whose processes this caller may not inspect: without root
//     (or the same user), /proc/PID/root of another user's process cannot
//     be reached, and their mount points are unknown;
//   - a namespace with no process in it (kept alive only by a bind mount of
//     its nsfs file, say), and processes whose own threads moved to another
//     namespace (/proc lists only the leader of each process);
//   - a mount made after the read (this namespace's own mounts can still be
//     asked of the entry itself, see is_mount_root_here);
//   - a mount point whose directory cannot be reached (gone, or shadowed by
//     a later mount over a directory above it: the directory reached is then
//     the one on top, which is refused instead, the safe side).
// The table is therefore never kept across calls: a stale one is unsafe.
#ifndef EDCLEAN_COMMON_MOUNT_POINTS_H
#define EDCLEAN_COMMON_MOUNT_POINTS_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "common/hash_slots.h"
#include "common/messages.h"
#include "common/podvec.h"

namespace ed {

class MountPoints {
public:
    MountPoints() = default;
    MountPoints(const MountPoints &) = delete;
    MountPoints &operator=(const MountPoints &) = delete;

    // Reads the mount table of this and every other mount namespace the
    // caller can see, each table once (processes are grouped by namespace
    // and root). Msg::None, or the refusal that every later question must
    // give: Msg::OutOfMemory, Msg::TooManyOpenFiles when the process or the
    // system ran out of descriptors for it, or Msg::MountTableUnreadable
    // when a table that was opened could not be read whole. A table that
    // cannot be opened (the process ended, or may not be inspected) is one
    // not visible.
    // Reading again replaces what was read.
    Msg load();

    // true when the entry `name` of the directory with device dir_dev and
    // inode dir_ino is a mount point in a table that was read.
    bool contains(dev_t dir_dev, ino_t dir_ino, const char *name) const;

    // false when no mount point that was read is named `name`, so that
    // contains() would be false whatever the directory: a test of the name
    // alone, which a caller can make before it describes the directory.
    // true means only that one may be.
    bool may_be_named(const char *name) const;

    // true when a table that was read names a mount point in the directory
    // with device dir_dev and inode dir_ino: a walk asks once per
    // directory, and contains() only inside those that do.
    bool holds_points(dev_t dir_dev, ino_t dir_ino) const;

    // The file-system type a table gives the device (as "devtmpfs", which
    // reports the magic number of tmpfs), or nullptr when no table names it.
    const char *fs_type(dev_t dev) const;

    // The number of distinct mount points and devices read.
    size_t points() const { return points_.size(); }
    size_t devices() const { return devices_.size(); }

    // What identifies one table: the namespace and the root it is seen from.
    struct TableKey {
        dev_t ns_dev;
        ino_t ns_ino;
        dev_t root_dev;
        ino_t root_ino;
        bool operator==(const TableKey &o) const;
    };

private:
    struct Point {
        dev_t dir_dev;
        ino_t dir_ino;
        uint32_t name_at;  // offset of the NUL-terminated name in text_
    };
    struct Dir {
        dev_t dev;
        ino_t ino;
    };
    struct Device {
        dev_t dev;
        uint32_t type_at;  // offset of the NUL-terminated type in text_
    };
    class TableReader;
    friend class TableReader;

    Msg read_new_table(int proc_fd, const char *pid, char *dir_buf, PodVec<TableKey> &seen);
    bool add_point(dev_t dir_dev, ino_t dir_ino, const char *name, size_t len);
    bool add_device(dev_t dev, const char *type);
    bool add_dir(dev_t dev, ino_t ino);
    bool add_text(const char *s, size_t len, uint32_t *at);
    // The index of what was read (in points_, dirs_, devices_), or -1.
    long find_point(uint32_t hash, dev_t dir_dev, ino_t dir_ino, const char *name) const;
    long find_dir(uint32_t hash, dev_t dev, ino_t ino) const;
    long find_device(uint32_t hash, dev_t dev) const;
    bool index_names();
    void clear();

    // Each array is indexed by the hash table beside it, its keys being
    // indexes into the array.
    PodVec<Point> points_;
    HashSlots point_slots_{16};
    PodVec<Dir> dirs_;  // the directories that hold points
    HashSlots dir_slots_{16};
    PodVec<Device> devices_;
    HashSlots device_slots_{16};
    PodVec<char> text_;
    PodVec<uint64_t> name_bits_;  // one bit per hash of a name, a power of two of them
};

// What lstat would say of the entry `name` of the directory open on dir_fd
// (with AT_EMPTY_PATH in flags and name "": of dir_fd itself) in *st, its
// type and mode, size, links, owner, device and inode filled in, and in
// *mount_root whether it is, in this process's own namespace, the root of a
// mount (a bind mount within one file system included). Asked of the entry
// itself at that moment, so it also sees a mount made after the table was
// read; false where the kernel cannot say (before Linux 5.8). flags: those
// of statx; no automount is ever triggered. false when it cannot be
// described.
bool stat_and_mount_root(int dir_fd, const char *name, int flags, struct stat *st, bool *mount_root);

// stat_and_mount_root's answer alone, for the entry `name` of dir_fd, not
// followed if it is a link; false also when it cannot be described.
bool is_mount_root_here(int dir_fd, const char *name);

// The same, from what statx already returned for the entry.
inline bool is_mount_root(const struct statx &stx) {
    constexpr uint64_t kMountRoot = 0x00002000;  // STATX_ATTR_MOUNT_ROOT, Linux 5.8
    return (stx.stx_attributes_mask & kMountRoot) && (stx.stx_attributes & kMountRoot);
}

}  // namespace ed

#endif
