#ifndef EDCLEAN_ED_CLEAN_REMOVE_H
#define EDCLEAN_ED_CLEAN_REMOVE_H

#include "common/limits.h"
#include "common/messages.h"
#include "ed_clean/parent.h"
#include "ed_clean/protected.h"
#include "ed_clean/unlink_checked.h"
#include "ed_scan/guards.h"

namespace ed {

// What one deletion call works out once and reuses for every path: the
// protected directories, the aside names, and the path buffers. It is large
// and lives on the heap, off the caller's stack.
struct RemoveCall {
    HomeDir home;  // HOME must not change while the library runs
    ProtectedIds protected_ids{home};
    AsideNames aside_names;
    ListedEntry entry;
    char path[kPathMax];
};

// Removes the listed directory if it passes every check at this moment: no
// ".." component, under a scanned root, exists (a path of kPathMax bytes or
// more never does), not a link, a directory, not protected by path or by
// identity, and empty under include_hidden as read on the opened directory
// just before the removal. Returns Msg::None or the refusal.
Msg remove_dir(const char *path, int include_hidden, RemoveCall &call);

// Removes the listed file if it passes every check at this moment: no ".."
// component, under a scanned root, exists, not a link, a regular file of
// size 0, not open for writing, and still that same inode when it is
// unlinked (see unlink_checked). Returns Msg::None or the refusal.
Msg remove_file(const char *path, RemoveCall &call);

}  // namespace ed

#endif
