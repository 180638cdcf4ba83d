// edclean_delete_dirs and edclean_delete_files: read the array, hand it to
// guarded deletion.
#include "api/request.h"
#include "common/error_slot.h"
#include "ed_clean/registry.h"
#include "ed_scan/strlist.h"
#include "edclean_module.h"

namespace {

// Reads the request's array into paths, from an empty error slot; false
// with the refusal written (if_null for a NULL text).
bool read_request(const char *json, ed::Msg if_null, ed::StrList &paths) {
    ed_clear_error();
    ed::Msg m = json ? ed::parse_string_array(json, paths.get()) : if_null;
    if (m == ed::Msg::None) return true;
    ed::set_error(m);
    return false;
}

}  // namespace

extern "C" {

int edclean_delete_dirs(const char *dirs_json) {
    ed::StrList paths;
    if (!read_request(dirs_json, ed::Msg::NullDirsJson, paths)) return -1;
    // An empty array arrives without an array and is refused there.
    return ed_delete_dirs_list(paths->items, paths->count, ed::last_include_hidden());
}

int edclean_delete_files(const char *files_json) {
    ed::StrList paths;
    if (!read_request(files_json, ed::Msg::NullFilesJson, paths)) return -1;
    return ed_delete_files_list(paths->items, paths->count);
}

}  // extern "C"
