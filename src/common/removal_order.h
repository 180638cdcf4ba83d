// The order in which listed directories are removed, shared by the library's
// batch removal and the edclean program's removal workers so that both take
// directories in the same order: deepest first, so that a directory comes
// after every listed directory inside it; equal depths in descending byte
// order. Header-only, allocation-free.
#ifndef EDCLEAN_COMMON_REMOVAL_ORDER_H
#define EDCLEAN_COMMON_REMOVAL_ORDER_H

#include <cstring>

namespace ed {

// How deep a path lies: the number of '/' in it (0 for NULL).
inline int path_depth(const char *p) {
    int d = 0;
    if (p) {
        for (; *p; p++) d += *p == '/';
    }
    return d;
}

// True when the path a, of depth da, is removed before b, of depth db
// (NULL last).
inline bool removed_before(int da, const char *a, int db, const char *b) {
    if (da != db) return da > db;
    if (!a || !b) return a && !b;
    return std::strcmp(a, b) > 0;
}

}  // namespace ed

#endif
