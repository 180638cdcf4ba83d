// Whether one path lies at or under another, by their bytes alone (nothing
// on disk is looked at): the one rule of the scan's guards, the deletions'
// root registry and the edclean program. Header-only, allocation-free.
#ifndef EDCLEAN_COMMON_PATH_UNDER_H
#define EDCLEAN_COMMON_PATH_UNDER_H

#include <cstring>

namespace ed {

// True when the path (path_len bytes) is the root (root_len bytes) itself or
// lies below it: the root's bytes followed by the end or by '/'. A root that
// ends in '/' is followed by a component already, so "/" holds every
// absolute path and "/a/" holds "/a/b" (but not "/a"). A shared prefix of
// bytes alone is not enough ("/ab" is not under "/a"), and an empty root
// holds nothing.
inline bool path_at_or_under(const char *path, size_t path_len, const char *root, size_t root_len) {
    if (root_len == 0 || path_len < root_len || std::memcmp(path, root, root_len) != 0) return false;
    return path_len == root_len || root[root_len - 1] == '/' || path[root_len] == '/';
}

inline bool path_at_or_under(const char *path, const char *root) {
    return path && root && path_at_or_under(path, std::strlen(path), root, std::strlen(root));
}

}  // namespace ed

#endif
