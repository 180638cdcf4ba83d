// Guarded deletion of listed directories and zero-byte files: the order of
// removal, the count, and the message of the last refusal.
#include <algorithm>
#include <cstring>

#include "common/alloc.h"
#include "common/error_slot.h"
#include "common/heap_box.h"
#include "common/removal_order.h"
#include "ed_clean/entry_checks.h"
#include "ed_clean/list_removal.h"
#include "ed_scan/guards.h"
#include "edclean_module.h"

namespace {

using ed::Msg;

struct Keyed {
    int depth;
    char *path;
};

}  // namespace

namespace ed {

// Depths are counted once per path when there is memory for them.
void sort_for_removal(char **paths, int count) {
    auto *keyed = static_cast<Keyed *>(ed::mem_alloc(sizeof(Keyed) * static_cast<size_t>(count)));
    if (!keyed) {
        std::sort(paths, paths + count, [](const char *a, const char *b) {
            return ed::removed_before(ed::path_depth(a), a, ed::path_depth(b), b);
        });
        return;
    }
    for (int i = 0; i < count; i++) keyed[i] = Keyed{ed::path_depth(paths[i]), paths[i]};
    // Not stable, and need not be: equal keys are equal strings.
    std::sort(keyed, keyed + count,
              [](const Keyed &a, const Keyed &b) { return ed::removed_before(a.depth, a.path, b.depth, b.path); });
    for (int i = 0; i < count; i++) paths[i] = keyed[i].path;
    ed::mem_free(keyed);
}

}  // namespace ed

namespace {

bool skipped(const char *p) { return !p || p[0] == '\0'; }

// Without the call's state nothing can be checked, so nothing is removed;
// the reason is written only if some path was really sent.
int refuse_all(char *const *paths, int count, Msg why) {
    for (int i = 0; i < count; i++) {
        if (!skipped(paths[i])) {
            ed::set_error(ed::as_older_calls_say(why));
            break;
        }
    }
    return 0;
}

// Removes each path that is not skipped with remove_one, in the given order:
// the number removed, each refusal written into the error slot.
int remove_each(char *const *paths, int count, int include_hidden,
                Msg (*remove_one)(const char *path, ed::RemoveCall &call, ed::EntryId *gone)) {
    Msg why = Msg::None;
    ed::HeapBox<ed::RemoveCall> call = ed::begin_remove_call(include_hidden, &why);
    if (!call.ok()) return refuse_all(paths, count, why);
    int removed = 0;
    for (int i = 0; i < count; i++) {
        if (skipped(paths[i])) continue;
        ed::EntryId gone;
        Msg m = remove_one(paths[i], *call, &gone);
        if (m == Msg::None) {
            removed++;
        } else {
            ed::set_error(m == Msg::TooManyOpenFiles ? call->older_refusal : m, call->refusal_arg);
        }
    }
    return removed;
}

}  // namespace

extern "C" {

int ed_delete_dirs_list(char **paths, int count, int include_hidden) {
    if (!paths || count < 0) {
        ed::set_error(Msg::InvalidDirsList);
        return -1;
    }
    if (count == 0) return 0;
    ed::sort_for_removal(paths, count);
    return remove_each(paths, count, include_hidden, ed::remove_dir);
}

int ed_delete_files_list(char *const *paths, int count) {
    if (!paths || count < 0) {
        ed::set_error(Msg::InvalidFilesList);
        return -1;
    }
    if (count == 0) return 0;
    return remove_each(paths, count, 0, ed::remove_file);
}

}  // extern "C"
