// Guarded deletion of listed directories and zero-byte files: the order of
// removal, the count, and the message of the last refusal.
#include <algorithm>
#include <cstring>

#include "common/messages.h"
#include "ed_clean/remove.h"
#include "ed_scan/guards.h"
#include "edclean_module.h"

namespace {

using ed::Msg;

int depth_of(const char *p) {
    int d = 0;
    if (p) {
        for (; *p; p++) d += *p == '/';
    }
    return d;
}

// Deepest first; equal depths in descending byte order.
bool removed_before(const char *a, const char *b) {
    int da = depth_of(a), db = depth_of(b);
    if (da != db) return da > db;
    if (!a || !b) return a && !b;
    return std::strcmp(a, b) > 0;
}

bool skipped(const char *p) { return !p || p[0] == '\0'; }

}  // namespace

extern "C" {

int ed_delete_dirs_list(char **paths, int count, int include_hidden) {
    if (!paths || count < 0) {
        ed::set_error(Msg::InvalidDirsList);
        return -1;
    }
    if (count == 0) return 0;
    // std::sort, not stable: equal keys are equal strings, indistinguishable.
    std::sort(paths, paths + count, removed_before);
    ed::HomeDir home;  // HOME must not change while the library runs
    int removed = 0;
    for (int i = 0; i < count; i++) {
        if (skipped(paths[i])) continue;
        Msg m = ed::remove_dir(paths[i], include_hidden, home);
        if (m == ed::kPass) {
            removed++;
        } else {
            ed::set_error(m);
        }
    }
    return removed;
}

int ed_delete_files_list(char *const *paths, int count) {
    if (!paths || count < 0) {
        ed::set_error(Msg::InvalidFilesList);
        return -1;
    }
    int removed = 0;
    for (int i = 0; i < count; i++) {
        if (skipped(paths[i])) continue;
        Msg m = ed::remove_file(paths[i]);
        if (m == ed::kPass) {
            removed++;
        } else {
            ed::set_error(m);
        }
    }
    return removed;
}

}  // extern "C"
