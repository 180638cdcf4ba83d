// Copying, canonicalising and joining paths; hidden names.
#include "edclean_module.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "common/limits.h"
#include "common/path_join.h"
#include "ed_scan/entry_rules.h"

extern "C" {

char *ed_strdup(const char *s) {
    if (!s) return nullptr;
    size_t n = std::strlen(s) + 1;
    char *copy = static_cast<char *>(ed::mem_alloc(n));
    if (copy) std::memcpy(copy, s, n);
    return copy;
}

// The result is a heap copy the caller owns; NULL means a NULL argument, a path that does not
// resolve, or no memory for the copy.
char *ed_realpath_dup(const char *path) {
    if (!path) return nullptr;
    char buf[ed::kPathMax];
    if (!realpath(path, buf)) return nullptr;
    return ed_strdup(buf);
}

int ed_join_path(char *out, int size, const char *dir, const char *name) {
    if (!out || size <= 0 || !dir || !name) return -1;
    size_t dlen = std::strlen(dir);
    size_t nlen = std::strlen(name);
    // A joined length equal to size is refused too, since the NUL needs a byte: 15 bytes fit a
    // size of 16, and 16 do not. The test comes before the first write, so a failure leaves out
    // untouched.
    if (ed::joined_length(dir, dlen, nlen) >= static_cast<size_t>(size)) return -1;
    std::memcpy(out, dir, dlen);
    ed::join_in_place(out, dlen, name, nlen);
    return 0;
}

int ed_is_hidden_name(const char *name) { return name && ed::is_hidden_name(name) ? 1 : 0; }

}  // extern "C"
