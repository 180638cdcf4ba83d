// Removing one listed entry: every check made at that moment, then the
// removal, relative to the parent that was checked.
#ifndef EDCLEAN_ED_CLEAN_ENTRY_CHECKS_H
#define EDCLEAN_ED_CLEAN_ENTRY_CHECKS_H

#include "common/heap_box.h"
#include "common/limits.h"
#include "common/messages.h"
#include "common/mount_points.h"
#include "common/pseudo_fs.h"
#include "ed_clean/aside_unlink.h"
#include "ed_clean/entry_id.h"
#include "ed_clean/nofollow_parent.h"
#include "ed_clean/protected.h"
#include "ed_scan/guards.h"

namespace ed {

// What one deletion call works out once and reuses for every path: the
// emptiness rule, the protected directories, the mount points of every
// visible namespace (read when the call begins, and never kept past it),
// the aside names, and the path buffers. It is large
// and lives on the heap, off the caller's stack. Each call has its own, so
// deletions on several threads share nothing mutable. It is made only by
// begin_remove_call.
struct RemoveCall {
    int include_hidden = 0;  // the rule directories are judged empty by
    HomeDir home;            // HOME must not change while the library runs
    ProtectedIds protected_ids{home};
    MountPoints mounts;
    PseudoFsByDevice pseudo_fs;  // of the directories entries lie in
    AsideNames aside_names;
    ListedEntry entry;
    // The last entry's refusal, where its message has a %s: what fills it,
    // and the text written out, both strings that outlive the call.
    const char *refusal_arg = nullptr;
    const char *refusal_text = nullptr;
    // Where the last entry's refusal is Msg::TooManyOpenFiles: the message
    // of the check that the missing descriptor stopped, which the delete
    // functions give instead.
    Msg older_refusal = Msg::None;
    // What remove_file expects of the file it removes: a zero-byte file,
    // unless a junk removal says otherwise for its file.
    ExpectedContent expected;
    char path[kPathMax];
};

// The state of one deletion call, read once for all the paths of the call:
// the one place where it is made, for edclean_delete_dirs,
// edclean_delete_files and edclean_remove alike. include_hidden is the
// emptiness rule of its directories. The mount tables are read here. Not
// ok() when it cannot be made, with *why the reason (Msg::OutOfMemory,
// Msg::TooManyOpenFiles or Msg::MountTableUnreadable); then nothing may be
// removed.
HeapBox<RemoveCall> begin_remove_call(int include_hidden, Msg *why);

// Removes the listed directory if it passes every check at this moment: no
// ".." component, under a scanned root, exists (a path of kPathMax bytes or
// more never does), not a link, a directory, not protected by path or by
// identity, and empty by the emptiness rule (ed_scan/walk.h) under
// call.include_hidden, and not a mount point nor on a pseudo file system
// (see remove_file). Emptiness is proven by the rmdir itself where the
// kernel removes only a directory without entries (ext4, XFS, Btrfs, F2FS,
// tmpfs; the directory is read only if it refuses, for the reason), and
// elsewhere by reading the directory just before the removal. Returns Msg::None (removed, with *gone what it was) or
// the refusal; Msg::TooManyOpenFiles when a descriptor a check needs could not be had (see RemoveCall::older_refusal).
Msg remove_dir(const char *path, RemoveCall &call, EntryId *gone);

// Removes the listed file if it passes every check at this moment: no ".."
// component, under a scanned root, exists, not a link, a regular file of
// size 0, not a mount point in this or any namespace call.mounts saw, not
// on a pseudo file system (common/pseudo_fs.h), not held open or locked by
// anyone else, and still that same inode when it is unlinked (see
// aside_unlink.h). Returns Msg::None (removed, with *gone what it was) or
// the refusal, Msg::TooManyOpenFiles as for remove_dir.
Msg remove_file(const char *path, RemoveCall &call, EntryId *gone);

// Msg::None when the entry `name` of the directory open on parent, found on
// the device entry_dev (and no mount root here unless mount_root_here), is
// no mount point in this or any namespace the call can see, and that
// directory lies on no pseudo file system; otherwise the refusal (the pseudo
// file system's type in call.refusal_arg and call.refusal_text). An entry
// that is no mount root here lies on its directory's device.
Msg refuse_mounted(int parent, const char *name, dev_t entry_dev, bool mount_root_here, RemoveCall &call);

// The text of m, the refusal remove_dir or remove_file just gave under
// call, with its %s filled: a string that outlives the call.
inline const char *refusal_text(Msg m, const RemoveCall &call) {
    return call.refusal_text ? call.refusal_text : message_text(m);
}

}  // namespace ed

#endif
