// The listed subtrees of a bounded scan: directories below its one root,
// named by their paths relative to it, that the scan enters instead of the
// root. Each is reached from the root's own descriptor one component at a
// time, never through a link, and judged on the way as a walk from the root
// would judge it, so a subtree gives the decisions the whole root's walk
// would give there.
#ifndef EDCLEAN_ED_SCAN_SUBTREE_H
#define EDCLEAN_ED_SCAN_SUBTREE_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "common/fd.h"
#include "common/podvec.h"
#include "ed_scan/entry_rules.h"
#include "ed_scan/path_store.h"

namespace ed {

// Whether s (len bytes, no NUL inside) is a relative path in plain form:
// names joined by single '/', at least one, none of them empty, "." or "..".
// Only such a path names one directory below the root in one way.
bool plain_relative_path(const char *s, size_t len);

// The subtrees of a request, in its order, each a plain relative path.
class Subtrees {
public:
    Subtrees() = default;
    Subtrees(const Subtrees &) = delete;
    Subtrees &operator=(const Subtrees &) = delete;

    // Adds a copy of path[0 .. len) (NUL at path[len]); false when memory
    // runs out.
    bool add(const char *path, size_t len) { return paths_.append(path, len); }

    // The places, in request order, of the subtrees a walk enters: one that
    // is another listed subtree again, or lies inside one, is walked as part
    // of it and left out. False when memory runs out.
    bool outermost(PodVec<size_t> *places) const;

    size_t size() const { return paths_.size(); }
    const char *at(size_t i) const { return paths_.at(i); }

private:
    ArenaStore paths_;
};

// How far the way to a subtree went.
enum class SubtreeReach {
    entered,   // open: walk it
    unopened,  // a directory the walk would enter, but it cannot be opened
    left_out,  // a walk of the root never enters it: missing, not a
               // directory, reached through a link, hidden, excluded, too
               // long, on another file system (one_file_system) or a pseudo
               // one
};

struct SubtreeOpen {
    SubtreeReach reach;
    Fd dir;          // entered: the subtree, open for reading
    dev_t root_dev;  // the root's device, which one_file_system keeps to
};

// Reaches rel (a plain relative path) below the root open on root_fd, whose
// path is root (root_len bytes), judging every component by rules 1 to 4, 6
// and 7 of the emptiness rule (walk.h) as a collecting walk of the root does.
// Nothing is counted: the walk that met those components counted them.
SubtreeOpen open_subtree(int root_fd, const char *root, size_t root_len, const char *rel, const EntryRules &rules);

}  // namespace ed

#endif
