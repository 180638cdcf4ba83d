// The one path join of the library: dir and name joined by one '/', none
// added when dir already ends in '/'. ed_join_path copies dir first; the walk
// joins in place after the path it already holds.
#ifndef EDCLEAN_COMMON_PATH_JOIN_H
#define EDCLEAN_COMMON_PATH_JOIN_H

#include <cstddef>
#include <cstring>

namespace ed {

inline bool join_needs_slash(const char *dir, size_t dir_len) { return !(dir_len > 0 && dir[dir_len - 1] == '/'); }

// The length of the join of dir (dir_len bytes) and a name of name_len bytes.
inline size_t joined_length(const char *dir, size_t dir_len, size_t name_len) {
    return dir_len + (join_needs_slash(dir, dir_len) ? 1 : 0) + name_len;
}

// Joins name (name_len bytes) onto the dir_len bytes that buf already holds
// and ends the result with a NUL; buf holds joined_length(...) + 1 bytes.
inline void join_in_place(char *buf, size_t dir_len, const char *name, size_t name_len) {
    char *p = buf + dir_len;
    if (join_needs_slash(buf, dir_len)) *p++ = '/';
    std::memcpy(p, name, name_len);
    p[name_len] = '\0';
}

}  // namespace ed

#endif
