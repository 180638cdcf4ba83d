// edclean_scan: checks the roots, registers them, walks them and writes the
// result document.
#include <sys/stat.h>
#include <yyjson.h>

#include <cstring>

#include "common/alloc.h"
#include "common/messages.h"
#include "ed_scan/scan.h"
#include "edclean/request.h"
#include "edclean/state.h"
#include "edclean_module.h"

namespace {

using ed::Msg;

int g_last_include_hidden = 0;

// The lists of one request, freed however the request ends. The findings
// are packed (see ArenaStore): the document refers to their bytes instead of
// copying them, so a large result is held about twice, not four times.
struct ScanLists {
    ed_strlist given, canonical;
    ed::ArenaStore empty_dirs, zero_files;
    ScanLists() {
        ed_strlist_init(&given);
        ed_strlist_init(&canonical);
    }
    ~ScanLists() {
        ed_strlist_free(&given);
        ed_strlist_free(&canonical);
    }
};

// Checks one root as the host gave it and appends its canonical form.
// Returns false with the message written when the root is refused.
bool accept_root(const char *root, ed_strlist *canonical) {
    if (root[0] == '\0') return ed::set_error(Msg::EmptyPathInDirs), false;
    if (ed_path_has_dotdot(root)) return ed::set_error(Msg::RootDotDot), false;
    if (ed_is_system_root(root)) return ed::set_error(Msg::RootSystemRoot, root), false;
    struct stat st;
    if (lstat(root, &st) != 0) return ed::set_error(Msg::RootNotFound, root), false;
    if (S_ISLNK(st.st_mode)) return ed::set_error(Msg::RootSymlink), false;
    if (!S_ISDIR(st.st_mode)) return ed::set_error(Msg::RootNotDirectory, root), false;
    char *real = ed_realpath_dup(root);
    if (!real) return ed::set_error(Msg::RootRealpathFailed, root), false;
    bool is_protected = ed_is_system_root(real);
    bool stored = !is_protected && ed_strlist_push(canonical, real) == 0;
    ed::mem_free(real);
    if (is_protected) return ed::set_error(Msg::RootSystemRoot, root), false;
    if (!stored) return ed::set_error(Msg::OutOfMemory), false;
    return true;
}

// Adds key: [paths...] to obj; a path or a member that cannot be allocated
// is left out. The strings refer to the store, which outlives the writing.
void add_path_array(yyjson_mut_doc *doc, yyjson_mut_val *obj, const char *key,
                    const ed::ArenaStore &paths) {
    yyjson_mut_val *arr = yyjson_mut_arr(doc);
    if (!arr) return;
    paths.for_each([&](const char *p, size_t len) { yyjson_mut_arr_append(arr, yyjson_mut_strn(doc, p, len)); });
    yyjson_mut_obj_add(obj, yyjson_mut_str(doc, key), arr);
}

// The compact result document, or NULL when it cannot be built or written
// (a path that is not valid UTF-8 makes the writer fail).
char *write_result(ScanLists &lists, int scanned_dirs) {
    yyjson_mut_doc *doc = yyjson_mut_doc_new(ed::json_alc());
    if (!doc) return nullptr;
    // One value per path plus a few: sized once instead of grown by doubling.
    yyjson_mut_doc_set_val_pool_size(doc, lists.empty_dirs.size() + lists.zero_files.size() + 8);
    char *text = nullptr;
    yyjson_mut_val *obj = yyjson_mut_obj(doc);
    if (obj) {
        yyjson_mut_doc_set_root(doc, obj);
        add_path_array(doc, obj, "empty_dirs", lists.empty_dirs);
        add_path_array(doc, obj, "zero_files", lists.zero_files);
        yyjson_mut_obj_add(obj, yyjson_mut_str(doc, "scanned_dirs"), yyjson_mut_sint(doc, scanned_dirs));
        text = yyjson_mut_write_opts(doc, YYJSON_WRITE_NOFLAG, ed::json_alc(), nullptr, nullptr);
    }
    yyjson_mut_doc_free(doc);
    return text;
}

}  // namespace

namespace ed {
int last_include_hidden() { return g_last_include_hidden; }
}  // namespace ed

extern "C" {

char *edclean_scan(const char *dirs_json, const char *options_json) {
    ed_clear_error();
    ScanLists lists;
    if (!dirs_json) return ed::set_error(Msg::NullDirsJson), nullptr;
    ed_scan_opts opts;
    if (ed::parse_scan_options(options_json, &opts) != 0) return nullptr;
    // Set before the roots are read: a request that fails from here on still
    // decides how later directory deletions judge hidden entries.
    g_last_include_hidden = opts.include_hidden;
    if (ed::parse_string_array(dirs_json, &lists.given) != 0) return nullptr;
    if (lists.given.count == 0) return ed::set_error(Msg::EmptyDirsList), nullptr;
    for (int i = 0; i < lists.given.count; i++) {
        if (!accept_root(lists.given.items[i], &lists.canonical)) return nullptr;
    }
    ed_register_roots(lists.canonical.items, lists.canonical.count);

    int scanned = 0;
    {
        ed::ScanSession session(lists.empty_dirs, lists.zero_files);
        for (int i = 0; i < lists.canonical.count; i++) {
            session.scan(lists.canonical.items[i], opts, &scanned);
        }
    }
    lists.empty_dirs.release_lookup();
    lists.zero_files.release_lookup();
    char *text = write_result(lists, scanned);
    if (!text) ed::set_error(Msg::ResultJsonFailed);
    return text;
}

void edclean_free_string(char *s) { ed::mem_free(s); }

}  // extern "C"
