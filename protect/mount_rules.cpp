#include "protect/mount_rules.h"

#include <libmount.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "protect/paths.h"

namespace edp {

namespace {

struct TableFree {
    void operator()(libmnt_table *t) const { mnt_unref_table(t); }
};
struct IterFree {
    void operator()(libmnt_iter *i) const { mnt_free_iter(i); }
};
using Table = std::unique_ptr<libmnt_table, TableFree>;

// Calls each(fs) for every entry of the table.
template <typename Each>
void for_each_fs(libmnt_table *t, Each each) {
    std::unique_ptr<libmnt_iter, IterFree> it(mnt_new_iter(MNT_ITER_FORWARD));
    if (!it) return;
    libmnt_fs *fs = nullptr;
    while (mnt_table_next_fs(t, it.get(), &fs) == 0) each(fs);
}

std::string canonical_or_as_is(const char *path) {
    char real[PATH_MAX];
    return realpath(path, real) ? std::string(real) : std::string(path);
}

// The targets of an fstab-format file; none when it cannot be read.
void add_targets(const char *file, Paths *out) {
    Table t(mnt_new_table());
    if (!t || mnt_table_parse_fstab(t.get(), file) != 0) return;
    for_each_fs(t.get(), [out](libmnt_fs *fs) {
        const char *target = mnt_fs_get_target(fs);
        if (target && target[0] == '/') out->push_back(canonical_or_as_is(target));
    });
}

std::string escaped(const std::string &s) {
    std::string out;
    for (char c : s) {
        if (std::strchr("*?[]\\", c)) out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

Paths fstab_targets() {
    Paths out;
    add_targets(nullptr, &out);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

bool is_remote_fstype(const char *type) {
    static const char *const kRemote[] = {"nfs",  "nfs4", "cifs",  "smb3", "smbfs",   "ncpfs",     "afs",
                                          "ceph", "9p",   "davfs", "fuse", "fuseblk", "glusterfs", "lustre"};
    if (!type) return false;
    if (std::strncmp(type, "fuse.", 5) == 0) return true;
    for (const char *r : kRemote) {
        if (std::strcmp(type, r) == 0) return true;
    }
    return false;
}

Paths remote_mounts_inside(const Paths &roots) {
    Paths out;
    Table t(mnt_new_table());
    if (!t || mnt_table_parse_file(t.get(), "/proc/self/mountinfo") != 0) return out;
    for_each_fs(t.get(), [&](libmnt_fs *fs) {
        const char *target = mnt_fs_get_target(fs);
        if (!target || !is_remote_fstype(mnt_fs_get_fstype(fs))) return;
        for (const std::string &r : roots) {
            if (strictly_under(target, r)) out.push_back(target);
        }
    });
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

Paths mount_exclusions(const Paths &roots, const Paths &mounts) {
    Paths out;
    for (const std::string &m : mounts) {
        for (const std::string &r : roots) {
            if (!strictly_under(m, r)) continue;
            std::string p = escaped(m.substr(r == "/" ? 1 : r.size() + 1));
            if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
        }
    }
    return out;
}

}  // namespace edp
