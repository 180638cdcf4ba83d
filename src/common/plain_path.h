// The plain form of an absolute path, the way a scan reports paths and the
// edclean program's journal records them: shared by the deletions, whose
// fast route takes only such paths, and the program's journal reader.
// Header-only, allocation-free.
#ifndef EDCLEAN_COMMON_PLAIN_PATH_H
#define EDCLEAN_COMMON_PLAIN_PATH_H

#include <cstddef>

namespace ed {

// True when the path (len bytes) is "/" and one or more components joined by
// single '/', none of them empty, "." or "..", with no trailing '/' and no
// NUL byte. "/" itself is not plain: it has no component. The length is not
// limited here; callers that build paths in kPathMax buffers check it.
inline bool is_plain_absolute(const char *p, size_t len) {
    if (len < 2 || p[0] != '/') return false;
    size_t start = 1;
    for (size_t i = 1; i <= len; i++) {
        if (i < len && p[i] == '\0') return false;
        if (i < len && p[i] != '/') continue;
        size_t n = i - start;
        if (n == 0 || (n == 1 && p[start] == '.') || (n == 2 && p[start] == '.' && p[start + 1] == '.')) return false;
        start = i + 1;
    }
    return true;
}

}  // namespace ed

#endif
