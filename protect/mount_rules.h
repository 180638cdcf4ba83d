// What the mount tables say about the trees being scanned: mount points
// that /etc/fstab names, and network and FUSE file systems mounted inside
// a DIR, which a walk does not enter by default because a stalled server
// hangs it.
#ifndef EDCLEAN_PROTECT_MOUNT_RULES_H
#define EDCLEAN_PROTECT_MOUNT_RULES_H

#include <string>

#include "protect/paths.h"

namespace edp {

// The mount points /etc/fstab names, canonical where they exist, sorted.
Paths fstab_targets();

// True for the type of a file system reached over a network or served by
// a FUSE daemon (nfs, cifs, smb3, fuse.*, ...).
bool is_remote_fstype(const char *type);

// The network and FUSE mount points strictly inside the canonical roots,
// from /proc/self/mountinfo, sorted.
Paths remote_mounts_inside(const Paths &roots);

// The exclusion patterns that keep a walk of the roots (the library's and
// the pool's alike) out of these mount points: the path relative to its
// root, glob characters escaped. One directly in a root is named by its
// name alone, which also leaves alone entries of that name elsewhere in
// the walk.
Paths mount_exclusions(const Paths &roots, const Paths &mounts);

}  // namespace edp

#endif
