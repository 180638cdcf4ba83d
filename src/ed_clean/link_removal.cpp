#include "ed_clean/link_removal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "common/mount_points.h"
#include "ed_clean/aside_unlink.h"
#include "ed_clean/nofollow_parent.h"
#include "ed_clean/registry.h"
#include "edclean_module.h"

namespace {

using ed::Msg;

// Msg::None when the entry `name` of dir_fd is the link described as st
// (same inode), with the text target, and dangles; otherwise the refusal.
Msg judge_link(int dir_fd, const char *name, const struct stat &st, const char *target, ed::LinkRoom &room) {
    struct stat now;
    if (fstatat(dir_fd, name, &now, AT_SYMLINK_NOFOLLOW) != 0) return Msg::PathNotFound;
    if (!S_ISLNK(now.st_mode)) return Msg::NotSymlink;
    if (now.st_dev != st.st_dev || now.st_ino != st.st_ino) return Msg::LinkChanged;
    size_t len = 0;
    if (!ed::read_link_target(dir_fd, name, room.target, &len) || std::strcmp(room.target, target) != 0) {
        return Msg::LinkChanged;
    }
    if (ed::resolve_link_target(dir_fd, room.target, len, room.scratch) != ed::LinkEnd::dangles) {
        return Msg::LinkNotDangling;
    }
    return Msg::None;
}

}  // namespace

namespace ed {

Msg remove_link(const char *path, const char *target, RemoveCall &call, LinkRoom &room, EntryId *gone) {
    call.refusal_arg = call.refusal_text = nullptr;
    if (ed_path_has_dotdot(path)) return Msg::PathDotDot;
    ListedEntry &entry = call.entry;
    if (!entry.parse(path)) return Msg::PathNotFound;
    if (entry.trailing_slash()) return Msg::NotSymlink;  // "link/" names where it leads
    ParentDir parent;
    if (!parent.open(entry)) return Msg::PathNotFound;
    if (!entry_canonical(parent, entry, call.path) || !candidate_under_registered_root(call.path)) {
        return Msg::OutsideRoots;
    }
    const char *name = entry.name();
    struct stat st;
    bool mount_root = false;
    if (!stat_and_mount_root(parent.fd(), name, AT_SYMLINK_NOFOLLOW, &st, &mount_root)) return Msg::PathNotFound;
    if (!S_ISLNK(st.st_mode)) return Msg::NotSymlink;
    if (link_never_offered(call.path, std::strlen(call.path), name)) return Msg::LinkNeverOffered;
    Msg m = refuse_mounted(parent.fd(), name, st.st_dev, mount_root, call);
    if (m == Msg::None) m = judge_link(parent.fd(), name, st, target, room);
    if (m != Msg::None) return m;

    // Judged again under the aside name: a link exchanged or repaired in
    // the instant before the move is caught there.
    m = unlink_confirmed(parent.fd(), name, call.aside_names,
                         [&](const char *aside) { return judge_link(parent.fd(), aside, st, target, room); });
    if (m == Msg::None) *gone = EntryId::of(st);
    return m;
}

}  // namespace ed
