// Removing one listed entry, every check made at that moment and where the
// removal happens.
//
// The checks after the registry test are made on the entry's parent
// directory reached without following links, and the removal is an unlinkat
// relative to that same descriptor. Swapping a directory on the path for a
// symbolic link therefore makes the walk fail instead of sending the removal
// outside the scanned roots.
//
// Two routes lead there. A path written the way a scan reports it takes the
// plain route: its parent is opened in one call that refuses every link, and
// that proves the path canonical, so no canonicalisation is needed. Every
// other spelling (relative, trailing or doubled '/', a link on the way, a
// missing entry) takes the general route, which canonicalises as the checks
// describe and words each refusal exactly.
#include "ed_clean/remove.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "common/fd.h"
#include "common/limits.h"
#include "ed_clean/parent.h"
#include "ed_clean/registry.h"
#include "ed_scan/scan.h"
#include "edclean_module.h"

namespace {

using ed::kPass;
using ed::Msg;

// The entry of any other spelling, judged as lstat of the path would judge
// it, with the registry test first.
struct GeneralEntry {
    ed::ListedEntry entry;
    ed::ParentDir parent;
    struct stat st;
    bool followed = false;  // a link that a trailing '/' made the platform follow

    // kPass when st describes the entry; otherwise the refusal.
    Msg reach(const char *path) {
        if (!ed_is_under_scanned_root(path)) return Msg::OutsideRoots;
        // A parent that cannot be reached is what makes lstat of the path fail.
        if (!entry.parse(path) || !parent.open(entry)) return Msg::PathNotFound;
        if (!ed::stat_listed(parent, entry, &st, &followed)) return Msg::PathNotFound;
        return kPass;
    }
};

// The entry about to be removed, named from the parent that was really
// opened, must still lie under a scanned root: this is what catches a tree
// that changed after the registry test.
bool still_inside(const ed::ParentDir &parent, const ed::ListedEntry &entry) {
    char canonical[ed::kPathMax];
    return ed::entry_canonical(parent, entry, canonical) &&
           ed::candidate_under_registered_root(canonical);
}

// A path written the way a scan reports it: absolute, with no empty, "." or
// ".." component and no trailing '/'. Such a path is its own canonical form
// exactly when none of its directories is a symbolic link, so once its parent
// has been opened without following links, no canonicalisation is needed.
bool is_plain_absolute(const char *p) {
    if (p[0] != '/' || p[1] == '\0') return false;
    for (const char *c = p + 1;; c++) {
        const char *end = std::strchr(c, '/');
        size_t len = end ? static_cast<size_t>(end - c) : std::strlen(c);
        if (len == 0 || (len == 1 && c[0] == '.') || (len == 2 && c[0] == '.' && c[1] == '.')) return false;
        if (!end) return true;
        c = end;
    }
}

// The parent of a plain path, opened in one call that refuses every link.
// false when the path is not plain or the parent cannot be reached so; the
// general route then judges the path and words the refusal.
struct PlainParent {
    ed::Fd fd;
    const char *name = nullptr;

    bool reach(const char *path) {
        if (!is_plain_absolute(path)) return false;
        const char *slash = std::strrchr(path, '/');
        size_t plen = slash == path ? 1 : static_cast<size_t>(slash - path);
        if (plen >= ed::kPathMax) return false;
        char dir[ed::kPathMax];
        std::memcpy(dir, path, plen);
        dir[plen] = '\0';
        fd.reset(ed::open_dir_no_symlinks(dir));
        name = slash + 1;
        return fd.ok();
    }
};

int open_child_dir(int parent, const char *name) {
    return openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Removes the directory `name` of `parent`, open for reading on `dir`, if it
// is still empty by the rule; `path` names it for the rule's path-length
// test. The kernel refuses to remove a directory that holds anything, so a
// removal that succeeds is one the rule allows (an empty directory is empty
// under any hidden-entry rule); the rule itself is read only when the
// removal fails, to tell a directory that gained content from one the
// platform would not remove.
Msg remove_if_still_empty(int parent, const char *name, ed::Fd dir, const char *path, int include_hidden) {
    if (unlinkat(parent, name, AT_REMOVEDIR) == 0) return kPass;
    return ed::dir_still_empty_fd(dir.release(), path, include_hidden) ? Msg::RmdirFailed : Msg::NoLongerEmpty;
}

// A plain path whose entry opens as a directory without following a link:
// the open itself proves it exists, is no link and is a directory.
Msg remove_plain_dir(const char *path, PlainParent &p, ed::Fd dir, int include_hidden, const ed::HomeDir &home) {
    if (!ed::candidate_under_registered_root(path)) return Msg::OutsideRoots;
    if (ed::is_protected_canonical(path, home)) return Msg::SystemRoot;
    return remove_if_still_empty(p.fd.get(), p.name, std::move(dir), path, include_hidden);
}

// A plain path whose entry is a regular file, described by st.
Msg remove_plain_file(const char *path, PlainParent &p, const struct stat &st) {
    if (!ed::candidate_under_registered_root(path)) return Msg::OutsideRoots;
    if (st.st_size != 0) return Msg::FileNotEmpty;
    if (unlinkat(p.fd.get(), p.name, 0) != 0) return Msg::UnlinkFailed;
    return kPass;
}

}  // namespace

namespace ed {

Msg remove_dir(const char *path, int include_hidden, const HomeDir &home) {
    if (ed_path_has_dotdot(path)) return Msg::PathDotDot;
    PlainParent plain;
    if (plain.reach(path)) {
        Fd dir(open_child_dir(plain.fd.get(), plain.name));
        if (dir.ok()) return remove_plain_dir(path, plain, std::move(dir), include_hidden, home);
    }

    GeneralEntry e;
    Msg m = e.reach(path);
    if (m != kPass) return m;
    if (S_ISLNK(e.st.st_mode)) return Msg::Symlink;
    if (!S_ISDIR(e.st.st_mode)) return Msg::NotDirectory;
    if (is_system_root(path, home)) return Msg::SystemRoot;
    if (e.followed) {
        // "link/" names the link's target: judge that as the platform would,
        // but never remove through a link.
        return ed_dir_still_empty(path, include_hidden) ? Msg::RmdirFailed : Msg::NoLongerEmpty;
    }
    Fd dir(open_child_dir(e.parent.fd(), e.entry.name()));
    if (!dir.ok()) return Msg::NoLongerEmpty;  // what cannot be read is not known empty
    if (!still_inside(e.parent, e.entry)) return Msg::OutsideRoots;
    return remove_if_still_empty(e.parent.fd(), e.entry.name(), std::move(dir), path, include_hidden);
}

Msg remove_file(const char *path) {
    if (ed_path_has_dotdot(path)) return Msg::PathDotDot;
    PlainParent plain;
    struct stat st;
    if (plain.reach(path) && fstatat(plain.fd.get(), plain.name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode)) {
        return remove_plain_file(path, plain, st);
    }

    GeneralEntry e;
    Msg m = e.reach(path);
    if (m != kPass) return m;
    if (S_ISLNK(e.st.st_mode)) return Msg::Symlink;
    if (!S_ISREG(e.st.st_mode)) return Msg::NotRegularFile;  // "name/" resolves only to a directory
    if (e.st.st_size != 0) return Msg::FileNotEmpty;
    if (!still_inside(e.parent, e.entry)) return Msg::OutsideRoots;
    if (unlinkat(e.parent.fd(), e.entry.name(), 0) != 0) return Msg::UnlinkFailed;
    return kPass;
}

}  // namespace ed
