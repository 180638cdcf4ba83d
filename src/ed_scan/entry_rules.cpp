#include "ed_scan/entry_rules.h"

#include "common/fd.h"
#include "common/mount_points.h"
#include "common/pseudo_fs.h"

namespace ed {

namespace {

// Asked on a bare handle, never an open directory: opening an automount
// trigger would mount it. A directory that cannot be described counts as one.
bool on_pseudo_fs(int dir_fd, const char *name, const MountPoints *mounts) {
    Fd probe(openat(dir_fd, name, kEntryHandle));
    return !probe.ok() || pseudo_fs_of(probe.get(), mounts) != nullptr;
}

}  // namespace

DirRule judge_dir(const EntryRules &rules, int dir_fd, const char *name, dev_t dir_dev, dev_t root_dev,
                  const struct statx &stx, bool collecting) {
    dev_t dev = device_of(stx);
    if (rules.one_file_system && dev != root_dev) return DirRule::other_file_system;
    bool other_device = dev != dir_dev;
    if (!other_device && !is_mount_root(stx)) return DirRule::entered;
    if (!collecting) return DirRule::mount_point_left;
    if (other_device && on_pseudo_fs(dir_fd, name, rules.mounts)) return DirRule::pseudo_fs;
    return DirRule::mount_point;
}

bool walks_root(int fd, const MountPoints *mounts) { return pseudo_fs_of(fd, mounts) == nullptr; }

}  // namespace ed
