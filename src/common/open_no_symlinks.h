// Opening a directory by its absolute path without following a symbolic
// link anywhere on the way: the library's deletions reach a listed entry's
// parent so, and the edclean program its journal's and its batches' parents,
// so that what is read or changed through the descriptor is never another
// directory that a link led to.
#ifndef EDCLEAN_COMMON_OPEN_NO_SYMLINKS_H
#define EDCLEAN_COMMON_OPEN_NO_SYMLINKS_H

#include "common/fd.h"

namespace ed {

// The directory at abs_path, opened as a bare handle (kDirHandle), only if no
// component of the path is a symbolic link: one openat2(RESOLVE_NO_SYMLINKS)
// where the kernel has it, else one openat(O_NOFOLLOW) per component from
// "/". Not ok otherwise, with errno saying why: ELOOP or ENOTDIR for a link
// or a non-directory on the way, EINVAL for a path that is not absolute,
// ENAMETOOLONG for one of kPathMax bytes or more, or what the open said.
// Safe to call from several threads at once.
Fd open_dir_no_symlinks(const char *abs_path);

}  // namespace ed

#endif
