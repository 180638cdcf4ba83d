// Removing one listed entry, every check made at that moment and where the
// removal happens.
//
// The checks after the registry test are made on the entry's parent
// directory reached without following links (nofollow_parent.h: openat2
// with RESOLVE_NO_SYMLINKS first, component by component where the kernel
// lacks it), and the removal (for a file, the whole protocol of
// aside_unlink.h) is made relative to that same descriptor. Swapping a
// directory on the path for a symbolic link therefore makes the open fail
// instead of sending the removal outside the scanned roots.
//
// Two routes lead there. A path written the way a scan reports it takes the
// plain route: its parent is opened in one call that refuses every link, and
// that proves the path canonical, so no canonicalisation is needed. Every
// other spelling (relative, trailing or doubled '/', a link on the way, a
// missing entry) takes the general route, which canonicalises the parent
// with realpath, judges the entry as lstat of the path would, and words each
// refusal exactly.
//
// Just before an entry is moved or removed, it is asked whether it is a
// mount point, in this namespace (of the entry itself) and in every other
// the call can see (the table of common/mount_points.h, read once per call),
// and whether its directory lies on a pseudo file system: since Linux 3.18
// removing or renaming a mount point of another namespace succeeds and
// silently detaches what was mounted there.
//
// The buffers both routes need live in the call's RemoveCall, on the heap,
// so that a removal costs the caller's stack little more than the emptiness
// walk does.
#include "ed_clean/entry_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/fd.h"
#include "common/limits.h"
#include "common/mount_points.h"
#include "common/open_no_symlinks.h"
#include "common/plain_path.h"
#include "common/pseudo_fs.h"
#include "ed_clean/aside_unlink.h"
#include "ed_clean/nofollow_parent.h"
#include "ed_clean/registry.h"
#include "ed_scan/scan.h"
#include "edclean_module.h"

namespace {

using ed::Msg;

// m, the refusal for an open that just failed, unless the open failed for
// want of a descriptor: then Msg::TooManyOpenFiles, with m kept as what the
// delete functions say.
Msg unless_out_of_descriptors(Msg m, ed::RemoveCall &call) {
    if (errno != EMFILE && errno != ENFILE) return m;
    call.older_refusal = m;
    return Msg::TooManyOpenFiles;
}

// The entry of any other spelling, judged as lstat of the path would judge
// it, with the registry test first.
struct GeneralEntry {
    ed::RemoveCall &call;
    ed::ListedEntry &entry;
    ed::ParentDir parent;
    struct stat st;
    bool followed = false;  // a link that a trailing '/' made the platform follow

    explicit GeneralEntry(ed::RemoveCall &c) : call(c), entry(c.entry) {}

    // Msg::None when st describes the entry and it is no symbolic link
    // (one a trailing '/' followed is described by its target); otherwise
    // the refusal.
    Msg reach(const char *path) {
        if (!ed_is_under_scanned_root(path)) return Msg::OutsideRoots;
        // A parent that cannot be reached is what makes lstat of the path
        // fail, and so is a path too long to name anything.
        if (!entry.parse(path)) return Msg::PathNotFound;
        if (!parent.open(entry)) return unless_out_of_descriptors(Msg::PathNotFound, call);
        if (!ed::stat_listed(parent, entry, &st, &followed)) return Msg::PathNotFound;
        return S_ISLNK(st.st_mode) ? Msg::Symlink : Msg::None;
    }
};

// The entry about to be removed, named from the parent that was really
// opened, must still lie under a scanned root: this is what catches a tree
// that changed after the registry test. buf holds kPathMax bytes.
bool still_inside(const ed::ParentDir &parent, const ed::ListedEntry &entry, char *buf) {
    return ed::entry_canonical(parent, entry, buf) && ed::candidate_under_registered_root(buf);
}

// A path written the way a scan reports it: absolute, shorter than kPathMax,
// with no empty, "." or ".." component and no trailing '/'. Such a path is
// its own canonical form exactly when none of its directories is a symbolic
// link, so once its parent has been opened without following links, no
// canonicalisation is needed.
bool is_plain_absolute(const char *p) {
    size_t len = std::strlen(p);
    return len < ed::kPathMax && ed::is_plain_absolute(p, len);
}

// The parent of a plain path, opened in one call that refuses every link.
// false when the path is not plain or the parent cannot be reached so; the
// general route then judges the path and words the refusal.
struct PlainParent {
    ed::Fd fd;
    const char *name = nullptr;

    // buf (kPathMax bytes) holds the parent's path while it is opened.
    bool try_open(const char *path, char *buf) {
        if (!is_plain_absolute(path)) return false;
        const char *slash = std::strrchr(path, '/');
        size_t plen = slash == path ? 1 : static_cast<size_t>(slash - path);
        std::memcpy(buf, path, plen);
        buf[plen] = '\0';
        fd = ed::open_dir_no_symlinks(buf);
        name = slash + 1;
        return fd.ok();
    }
};

// true when the entry `name` of the directory open on parent is a mount
// point in this or any namespace the call can see; mount_root_here is
// whether it is the root of a mount in this one (stat_and_mount_root). The
// directory is described only when some mount point has that name.
bool is_mount_point(int parent, const char *name, bool mount_root_here, const ed::RemoveCall &call) {
    if (mount_root_here) return true;
    if (!call.mounts.may_be_named(name)) return false;
    struct stat st;
    // A directory that cannot be described cannot be cleared either.
    return fstat(parent, &st) != 0 || call.mounts.contains(st.st_dev, st.st_ino, name);
}

// Removes the zero-byte file `name` of `parent`, found on the device dev,
// unless it is mounted on or lies on a pseudo file system (aside_unlink.h
// makes the other checks).
Msg remove_file_at(int parent, const char *name, dev_t dev, bool mount_root_here, ed::RemoveCall &call,
                   ed::EntryId *gone) {
    Msg m = ed::refuse_mounted(parent, name, dev, mount_root_here, call);
    if (m != Msg::None) return m;
    m = ed::unlink_aside(parent, name, call.aside_names, gone, call.expected);
    if (m == Msg::TooManyOpenFiles) call.older_refusal = Msg::UnlinkFailed;
    return m;
}

// Why the directory `name` of `parent` was not removed by an rmdir that just
// failed: Msg::NoLongerEmpty when it is not empty by the emptiness rule
// (ed_scan/walk.h), read on `dir` (or, without it, opened now without
// following a link), or cannot be read; else Msg::RmdirFailed (it holds
// entries the rule does not count, such as empty directories or hidden
// ones, or the kernel refused for another reason). `path` names it for the
// rule's path-length test.
Msg why_rmdir_failed(int parent, const char *name, ed::Fd dir, const char *path, const ed::RemoveCall &call) {
    if (!dir.ok()) dir = ed::open_dir_nofollow(parent, name);
    if (!dir.ok()) return errno == ENOENT ? Msg::RmdirFailed : Msg::NoLongerEmpty;
    return ed::dir_still_empty_fd(std::move(dir), path, call.include_hidden) ? Msg::RmdirFailed : Msg::NoLongerEmpty;
}

// Removes the directory `name` of `parent`, described by st (mount_root:
// whether it is the root of a mount here), if it is not a protected
// directory under another name, not mounted on nor on a pseudo file system,
// and is empty by the emptiness rule; `dir`, when open, is the directory
// itself. Where the kernel's rmdir removes only a directory with no entry
// at all (common/pseudo_fs.h: rmdir_needs_no_entries), its check proves the
// rule too and the directory is read only if it refuses, for the reason.
// Elsewhere the directory is read first: a file system whose server
// decides what rmdir does may remove more than the rule allows. The
// kernel's check stays the backstop for anything added after the read.
Msg remove_if_still_empty(int parent, const char *name, const struct stat &st, bool mount_root, ed::Fd dir,
                          const char *path, ed::RemoveCall &call, ed::EntryId *gone) {
    if (call.protected_ids.matches(st)) return Msg::SystemRoot;
    Msg m = ed::refuse_mounted(parent, name, st.st_dev, mount_root, call);
    if (m != Msg::None) return m;
    if (!call.pseudo_fs.rmdir_needs_no_entries()) {
        if (!dir.ok()) dir = ed::open_dir_nofollow(parent, name);
        // What cannot be read is not known empty.
        if (!dir.ok() || !ed::dir_still_empty_fd(std::move(dir), path, call.include_hidden)) return Msg::NoLongerEmpty;
    }
    if (unlinkat(parent, name, AT_REMOVEDIR) != 0) return why_rmdir_failed(parent, name, std::move(dir), path, call);
    *gone = ed::EntryId::of(st);
    return Msg::None;
}

// A plain path whose entry is a directory, described by st: the stat, made
// without following a link, proves it exists, is no link and is a
// directory.
Msg remove_plain_dir(const char *path, PlainParent &p, const struct stat &st, bool mount_root, ed::RemoveCall &call,
                     ed::EntryId *gone) {
    if (!ed::candidate_under_registered_root(path)) return Msg::OutsideRoots;
    if (ed::is_protected_canonical(path, call.home)) return Msg::SystemRoot;
    return remove_if_still_empty(p.fd.get(), p.name, st, mount_root, ed::Fd(), path, call, gone);
}

// Msg::None when the regular file described by st has the size the call
// expects of it, else the refusal.
Msg size_refusal(const struct stat &st, const ed::RemoveCall &call) {
    if (static_cast<uint64_t>(st.st_size) == call.expected.size) return Msg::None;
    return call.expected.sha256 ? Msg::JunkChanged : Msg::FileNotEmpty;
}

// A plain path whose entry is a regular file, described by st.
Msg remove_plain_file(const char *path, PlainParent &p, const struct stat &st, bool mount_root, ed::RemoveCall &call,
                      ed::EntryId *gone) {
    if (!ed::candidate_under_registered_root(path)) return Msg::OutsideRoots;
    if (Msg m = size_refusal(st, call); m != Msg::None) return m;
    return remove_file_at(p.fd.get(), p.name, st.st_dev, mount_root, call, gone);
}

}  // namespace

namespace ed {

Msg refuse_mounted(int parent, const char *name, dev_t entry_dev, bool mount_root_here, RemoveCall &call) {
    if (is_mount_point(parent, name, mount_root_here, call)) return Msg::MountPoint;
    if (const char *type = call.pseudo_fs.of(parent, entry_dev, &call.mounts)) {
        call.refusal_arg = type;
        call.refusal_text = pseudo_fs_refusal(type);
        return Msg::PseudoFileSystem;
    }
    return Msg::None;
}

HeapBox<RemoveCall> begin_remove_call(int include_hidden, Msg *why) {
    HeapBox<RemoveCall> call;
    if (!call.ok()) {
        *why = Msg::OutOfMemory;
        return call;
    }
    call->include_hidden = include_hidden;
    // Read now, before anything is removed, so that a table that cannot be
    // read refuses the whole call, and never kept past it.
    *why = call->mounts.load();
    if (*why != Msg::None) call.reset();
    return call;
}

Msg remove_dir(const char *path, RemoveCall &call, EntryId *gone) {
    call.refusal_arg = call.refusal_text = nullptr;
    call.older_refusal = Msg::None;
    if (ed_path_has_dotdot(path)) return Msg::PathDotDot;
    PlainParent plain;
    struct stat st;
    bool mount_root = false;
    if (plain.try_open(path, call.path) &&
        stat_and_mount_root(plain.fd.get(), plain.name, AT_SYMLINK_NOFOLLOW, &st, &mount_root) && S_ISDIR(st.st_mode)) {
        return remove_plain_dir(path, plain, st, mount_root, call, gone);
    }

    GeneralEntry e(call);
    Msg m = e.reach(path);
    if (m != Msg::None) return m;
    if (!S_ISDIR(e.st.st_mode)) return Msg::NotDirectory;
    if (is_system_root(path, call.home)) return Msg::SystemRoot;
    if (e.followed) {
        // "link/" names the link's target: judge that as the platform would,
        // but never remove through a link.
        return ed_dir_still_empty(path, call.include_hidden) ? Msg::RmdirFailed : Msg::NoLongerEmpty;
    }
    Fd dir = open_dir_nofollow(e.parent.fd(), e.entry.name());
    if (!dir.ok())
        return unless_out_of_descriptors(Msg::NoLongerEmpty, call);  // what cannot be read is not known empty
    if (!still_inside(e.parent, e.entry, call.path)) return Msg::OutsideRoots;
    if (!stat_and_mount_root(dir.get(), "", AT_EMPTY_PATH, &st, &mount_root)) {
        return Msg::NoLongerEmpty;  // what cannot be read is not known empty
    }
    return remove_if_still_empty(e.parent.fd(), e.entry.name(), st, mount_root, std::move(dir), path, call, gone);
}

Msg remove_file(const char *path, RemoveCall &call, EntryId *gone) {
    call.refusal_arg = call.refusal_text = nullptr;
    call.older_refusal = Msg::None;
    if (ed_path_has_dotdot(path)) return Msg::PathDotDot;
    PlainParent plain;
    struct stat st;
    bool mount_root = false;
    if (plain.try_open(path, call.path) &&
        stat_and_mount_root(plain.fd.get(), plain.name, AT_SYMLINK_NOFOLLOW, &st, &mount_root) && S_ISREG(st.st_mode)) {
        return remove_plain_file(path, plain, st, mount_root, call, gone);
    }

    GeneralEntry e(call);
    Msg m = e.reach(path);
    if (m != Msg::None) return m;
    if (!S_ISREG(e.st.st_mode)) return Msg::NotRegularFile;  // "name/" resolves only to a directory
    if (Msg m = size_refusal(e.st, call); m != Msg::None) return m;
    if (!still_inside(e.parent, e.entry, call.path)) return Msg::OutsideRoots;
    return remove_file_at(e.parent.fd(), e.entry.name(), e.st.st_dev, is_mount_root_here(e.parent.fd(), e.entry.name()),
                          call, gone);
}

}  // namespace ed
