// Dangling symbolic links: which links are never offered, and whether a
// link's target is missing, found by resolving it one component at a time
// without ever looking a name up on a file system whose answers could hang
// or lie (an automount trigger, a network or FUSE file system, a pseudo
// file system).
//
// The scan asks both of every link it meets when "dangling_links" is on,
// and the removal asks both again of the link it is about to remove, so the
// two can never disagree. Nothing here allocates: the buffers a resolution
// needs are the caller's (LinkScratch).
#ifndef EDCLEAN_ED_SCAN_DANGLING_H
#define EDCLEAN_ED_SCAN_DANGLING_H

#include <cstddef>

#include "common/limits.h"

namespace ed {

// A link is never offered when its name is a lock token that dangles by
// design (an editor's ".#name", a browser's "lock", "SingletonLock",
// "SingletonCookie" or "SingletonSocket"), or when its path (absolute,
// canonical, len bytes) lies under removable media ("/media", "/run/media",
// "/mnt": a link there may point into a medium that is simply not plugged
// in) or in a system tree ("/bin", "/boot", "/dev", "/etc", "/lib",
// "/lib32", "/lib64", "/libx32", "/opt", "/proc", "/run", "/sbin", "/sys",
// "/usr", "/var" but "/var/tmp"), where links belong to packages and
// services. name is the path's last component.
bool link_never_offered(const char *path, size_t len, const char *name);

// What resolving a link's target says.
enum class LinkEnd {
    dangles,   // a lookup on the way failed with ENOENT or ENOTDIR
    resolves,  // every component was found
    unknown,   // anything else: a loop, no permission, an automount trigger,
               // a network, FUSE or pseudo file system on the way
};

// Room for one resolution: the text still to resolve (a target, with the
// targets of the links met on the way spliced in) and one link's text.
struct LinkScratch {
    char pending[2 * kPathMax];
    char text[kPathMax];
};

// Reads the target of the link `name` of the directory open on dir_fd into
// out (kPathMax bytes, NUL-terminated), its length in *len. false when it is
// no link, cannot be read, or its target does not fit.
bool read_link_target(int dir_fd, const char *name, char *out, size_t *len);

// Resolves target (len bytes) as the kernel would for a link in the
// directory open on dir_fd: from "/" when it is absolute, else from that
// directory, one component at a time, following links met on the way (at
// most 40), never triggering an automount. Before each name is looked up,
// the directory it is looked up in is asked for its file system: on a
// network, FUSE or pseudo file system the answer is unknown, and nothing is
// looked up there. A name is looked up with what the system has cached
// (AT_STATX_DONT_SYNC), so a mount point of such a file system met on the
// way is described without asking its server, and never entered.
LinkEnd resolve_link_target(int dir_fd, const char *target, size_t len, LinkScratch &scratch);

}  // namespace ed

#endif
