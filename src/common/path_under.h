// Whether one path lies at or under another, by their bytes alone (nothing
// on disk is looked at): the one rule of the scan's guards, the deletions'
// root registry and the edclean program, which differ only in how they read
// a root that ends in '/'. Header-only, allocation-free.
#ifndef EDCLEAN_COMMON_PATH_UNDER_H
#define EDCLEAN_COMMON_PATH_UNDER_H

#include <cstring>

namespace ed {

// How a root's own trailing '/' is read.
enum class RootSlash {
    // It ends a component already, so the root holds what starts with it:
    // "/" holds every absolute path and "/a/" holds "/a/b" (but not "/a").
    // ed_path_under_root and the edclean program read a root so.
    kOpensBelow,
    // It is one more byte to match, so what follows it must again be the end
    // or '/': "/a/" holds no canonical path, and "/" no canonical path but
    // itself. The registry reads its roots so, which can only narrow what
    // deletions touch.
    kIsAByte,
};

// True when the path (path_len bytes) is the root (root_len bytes) itself or
// lies below it: the root's bytes followed by the end or by '/', or by
// anything when the root ends in '/' read as kOpensBelow. A shared prefix of
// bytes alone is not enough ("/ab" is not under "/a"), and an empty root
// holds nothing under either reading.
inline bool path_at_or_under(const char *path, size_t path_len, const char *root, size_t root_len, RootSlash slash) {
    if (root_len == 0 || path_len < root_len || std::memcmp(path, root, root_len) != 0) return false;
    if (path_len == root_len || path[root_len] == '/') return true;
    return slash == RootSlash::kOpensBelow && root[root_len - 1] == '/';
}

inline bool path_at_or_under(const char *path, const char *root, RootSlash slash) {
    return path && root && path_at_or_under(path, std::strlen(path), root, std::strlen(root), slash);
}

}  // namespace ed

#endif
