// Guarded deletion of listed directories and zero-byte files.
//
// Every entry is checked at the moment it is removed, and checked where it is
// removed: the checks after the registry test are made on the entry's parent
// directory reached without following links, and the removal is an unlinkat
// relative to that same descriptor. Swapping a directory on the path for a
// symbolic link therefore makes the walk fail instead of sending the removal
// outside the scanned roots.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "common/limits.h"
#include "common/messages.h"
#include "ed_clean/parent.h"
#include "ed_clean/registry.h"
#include "ed_scan/guards.h"
#include "ed_scan/scan.h"
#include "edclean_module.h"

namespace {

using ed::Msg;

// No refusal: the checks so far passed (or the entry was removed).
constexpr Msg kPass = static_cast<Msg>(-1);

int depth_of(const char *p) {
    int d = 0;
    if (p) {
        for (; *p; p++) d += *p == '/';
    }
    return d;
}

// Deepest first; equal depths in descending byte order.
bool removed_before(const char *a, const char *b) {
    int da = depth_of(a), db = depth_of(b);
    if (da != db) return da > db;
    if (!a || !b) return a && !b;
    return std::strcmp(a, b) > 0;
}

// The checks shared by both kinds, up to the entry's own description.
// Returns kPass when the caller may go on with st filled in.
Msg reach_entry(const char *path, ed::ListedEntry &entry, ed::ParentDir &parent, struct stat *st,
                bool *followed) {
    if (ed_path_has_dotdot(path)) return Msg::PathDotDot;
    if (!ed_is_under_scanned_root(path)) return Msg::OutsideRoots;
    // A parent that cannot be reached is what makes lstat of the path fail.
    if (!entry.parse(path) || !parent.open(entry)) return Msg::PathNotFound;
    if (!ed::stat_listed(parent, entry, st, followed)) return Msg::PathNotFound;
    return kPass;
}

// The entry about to be removed, named from the parent that was really
// opened, must still lie under a scanned root: this is what catches a tree
// that changed after the registry test.
bool still_inside(const ed::ParentDir &parent, const ed::ListedEntry &entry) {
    char canonical[ed::kPathMax];
    return ed::entry_canonical(parent, entry, canonical) &&
           ed::candidate_under_registered_root(canonical);
}

Msg remove_dir(const char *path, int include_hidden, const ed::HomeDir &home) {
    ed::ListedEntry entry;
    ed::ParentDir parent;
    struct stat st;
    bool followed = false;
    Msg m = reach_entry(path, entry, parent, &st, &followed);
    if (m != kPass) return m;
    if (S_ISLNK(st.st_mode)) return Msg::Symlink;
    if (!S_ISDIR(st.st_mode)) return Msg::NotDirectory;
    if (ed::is_system_root(path, home)) return Msg::SystemRoot;
    if (followed) {
        // "link/" names the link's target: judge that as the platform would,
        // but never remove through a link.
        return ed_dir_still_empty(path, include_hidden) ? Msg::RmdirFailed : Msg::NoLongerEmpty;
    }
    int fd = openat(parent.fd(), entry.name(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || !ed::dir_still_empty_fd(fd, path, include_hidden)) return Msg::NoLongerEmpty;
    if (!still_inside(parent, entry)) return Msg::OutsideRoots;
    if (unlinkat(parent.fd(), entry.name(), AT_REMOVEDIR) != 0) return Msg::RmdirFailed;
    return kPass;
}

Msg remove_file(const char *path) {
    ed::ListedEntry entry;
    ed::ParentDir parent;
    struct stat st;
    bool followed = false;
    Msg m = reach_entry(path, entry, parent, &st, &followed);
    if (m != kPass) return m;
    if (S_ISLNK(st.st_mode)) return Msg::Symlink;
    if (!S_ISREG(st.st_mode) || followed) return Msg::NotRegularFile;
    if (st.st_size != 0) return Msg::FileNotEmpty;
    if (!still_inside(parent, entry)) return Msg::OutsideRoots;
    if (unlinkat(parent.fd(), entry.name(), 0) != 0) return Msg::UnlinkFailed;
    return kPass;
}

bool skipped(const char *p) { return !p || p[0] == '\0'; }

}  // namespace

extern "C" {

int ed_delete_dirs_list(char **paths, int count, int include_hidden) {
    if (!paths || count < 0) {
        ed::set_error(Msg::InvalidDirsList);
        return -1;
    }
    if (count == 0) return 0;
    // std::sort, not stable: equal keys are equal strings, indistinguishable.
    std::sort(paths, paths + count, removed_before);
    ed::HomeDir home;  // HOME must not change while the library runs
    int removed = 0;
    for (int i = 0; i < count; i++) {
        if (skipped(paths[i])) continue;
        Msg m = remove_dir(paths[i], include_hidden, home);
        if (m == kPass) {
            removed++;
        } else {
            ed::set_error(m);
        }
    }
    return removed;
}

int ed_delete_files_list(char *const *paths, int count) {
    if (!paths || count < 0) {
        ed::set_error(Msg::InvalidFilesList);
        return -1;
    }
    int removed = 0;
    for (int i = 0; i < count; i++) {
        if (skipped(paths[i])) continue;
        Msg m = remove_file(paths[i]);
        if (m == kPass) {
            removed++;
        } else {
            ed::set_error(m);
        }
    }
    return removed;
}

}  // extern "C"
