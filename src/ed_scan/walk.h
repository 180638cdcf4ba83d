// The walk engine behind both the scanner and the emptiness re-check.
//
// One iterative post-order walk with an explicit stack on the heap, so that
// depth is bounded by the path limit and never by the calling thread's stack.
// Every entry costs one fstatat relative to the directory being read, and
// subdirectories are opened relative to their parent with O_NOFOLLOW, so an
// entry swapped for a symbolic link is never followed out of the tree.
#ifndef EDCLEAN_ED_SCAN_WALK_H
#define EDCLEAN_ED_SCAN_WALK_H

#include <cstddef>

#include "ed_scan/result_list.h"

namespace ed {

struct WalkRules {
    bool include_hidden = false;
    bool include_zero_byte = true;
    // Check mode: answer only whether the tree is empty, stop at the first
    // entry that disqualifies, report and count nothing.
    bool stop_at_first = false;
};

// Where a collecting walk puts what it finds. Any member may be NULL.
struct WalkSink {
    ResultList *empty_dirs = nullptr;
    ResultList *zero_files = nullptr;
    int *counter = nullptr;
};

// Walks the directory open on dir_fd (the walk takes ownership and closes
// it), whose path, as reported and as child paths are joined to, is path.
// Returns 1 if the directory is empty by the rules, else 0. Descendants that
// are empty are reported to sink in post-order; the directory itself is not
// (the caller decides how to name it). The root is not counted here.
int walk_open_dir(int dir_fd, const char *path, const WalkRules &rules, const WalkSink &sink);

// Opens path as named (a final symbolic link is followed), as a directory.
// Returns the descriptor or -1.
int open_dir_as_named(const char *path);

}  // namespace ed

#endif
