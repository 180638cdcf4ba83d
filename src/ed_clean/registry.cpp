// The process-wide set of scanned roots (and the hidden-entry setting of the
// last scan), and the test that confines deletion to them.
#include "ed_clean/registry.h"

#include <sys/stat.h>

#include <cstring>

#include "common/alloc.h"
#include "common/limits.h"
#include "common/path_join.h"
#include "common/path_under.h"
#include "edclean_module.h"

namespace {

ed_strlist g_roots = {nullptr, 0, 0};
int g_last_include_hidden = 0;

// The canonical form of a path that does not exist (or cannot be described):
// its parent canonicalised, then its last component. Works on the path's
// first 4095 bytes. NULL when there is none.
char *candidate_for_missing(const char *path) {
    char buf[ed::kPathMax];
    size_t n = std::strlen(path);
    if (n > ed::kPathMax - 1) n = ed::kPathMax - 1;
    std::memcpy(buf, path, n);
    buf[n] = '\0';
    char *slash = std::strrchr(buf, '/');
    if (!slash) return nullptr;
    if (slash == buf) return ed_strdup(buf);
    *slash = '\0';
    const char *rest = slash + 1;
    char *parent = ed_realpath_dup(buf);
    if (!parent) return nullptr;
    size_t plen = std::strlen(parent);
    size_t rlen = std::strlen(rest);
    char *candidate = static_cast<char *>(ed::mem_alloc(ed::joined_length(parent, plen, rlen) + 1));
    if (candidate) {
        std::memcpy(candidate, parent, plen);
        ed::join_in_place(candidate, plen, rest, rlen);
    }
    ed::mem_free(parent);
    return candidate;
}

}  // namespace

namespace ed {

int last_include_hidden() { return g_last_include_hidden; }
void set_last_include_hidden(int include_hidden) { g_last_include_hidden = include_hidden; }

int candidate_under_registered_root(const char *candidate) {
    for (int i = 0; i < g_roots.count; i++) {
        if (path_at_or_under(candidate, g_roots.items[i], RootSlash::kIsAByte)) return 1;
    }
    return 0;
}

}  // namespace ed

extern "C" {

void ed_register_roots(char *const *paths, int count) {
    for (int i = 0; i < count; i++) {
        const char *p = paths[i];
        if (p && !ed_strlist_contains(&g_roots, p)) ed_strlist_push(&g_roots, p);  // left out without memory
    }
}

void ed_clear_roots(void) { ed_strlist_free(&g_roots); }

int ed_is_under_scanned_root(const char *path) {
    if (!path || path[0] == '\0' || ed_path_has_dotdot(path)) return 0;
    struct stat st;
    // realpath resolves every link on the way, a final one included, so the
    // test is made on where the path really leads.
    char *candidate = lstat(path, &st) == 0 ? ed_realpath_dup(path) : candidate_for_missing(path);
    if (!candidate) return 0;
    int result = ed::candidate_under_registered_root(candidate);
    ed::mem_free(candidate);
    return result;
}

}  // extern "C"
