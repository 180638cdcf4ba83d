// The walk engine behind both the scanner and the emptiness re-check.
//
// One iterative post-order walk whose whole state (levels, path buffer, read
// buffers) lives on the heap, so that depth is bounded by the path limit and
// never by the calling thread's stack.
// Every entry costs one fstatat relative to the directory being read, and
// subdirectories are opened relative to their parent with O_NOFOLLOW, so an
// entry swapped for a symbolic link is never followed out of the tree.
#ifndef EDCLEAN_ED_SCAN_WALK_H
#define EDCLEAN_ED_SCAN_WALK_H

#include <cstddef>
#include <cstdint>

#include "common/fd.h"
#include "ed_scan/exclude.h"
#include "ed_scan/dedup_index.h"

namespace ed {

struct WalkRules {
    bool include_hidden = false;
    bool include_zero_byte = true;
    // Check mode: answer only whether the tree is empty, stop at the first
    // entry that disqualifies, report and count nothing.
    bool stop_at_first = false;
    // Entries these exclude are decided by name (or by their path below the
    // walk's root), like hidden ones: never described, reported, descended
    // into or counted, and their directory is not empty. May be NULL.
    const Exclusions *exclude = nullptr;
    // A directory on another device than the walk's root is not descended
    // into, counted or reported, and its parent is not empty.
    bool one_file_system = false;
};

// Where a collecting walk puts what it finds. Any member may be NULL.
struct WalkSink {
    DedupIndex *empty_dirs = nullptr;
    DedupIndex *zero_files = nullptr;
    int *counter = nullptr;
    // Directories counted but not opened or not read to their end.
    DedupIndex *unreadable = nullptr;
    // Entries left out of the lists because their path does not fit or is
    // not well-formed UTF-8.
    int64_t *skipped = nullptr;
};

// Walks the directory open on dir, whose path, as reported and as child paths are joined to, is path.
// Returns 1 if the directory is empty by the rules, 0 if not, and -1 when
// there is no memory to walk it at all (then it is like a directory that
// cannot be opened). Descendants that are empty are reported to sink in
// post-order; the directory itself is not (the caller decides how to name
// it). The root is not counted here. A collecting walk reports only paths
// that are well-formed UTF-8; an entry whose path is not is walked and
// counted like any other and makes its directory non-empty. A level that
// cannot get memory is treated as one that cannot be opened, and a
// directory that cannot be read to its end is not empty.
int walk_open_dir(Fd dir, const char *path, const WalkRules &rules, const WalkSink &sink);

// Opens path as named (a final symbolic link is followed), as a directory.
Fd open_dir_as_named(const char *path);

}  // namespace ed

#endif
