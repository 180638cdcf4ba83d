// edclean_delete_dirs and edclean_delete_files: read the array, hand it to
// guarded deletion.
#include "ed_clean/registry.h"
#include "ed_scan/strlist.h"
#include "edclean/error.h"
#include "edclean/request.h"
#include "edclean_module.h"

extern "C" {

int edclean_delete_dirs(const char *dirs_json) {
    ed_clear_error();
    ed::StrList req;
    ed::Msg m = dirs_json ? ed::parse_string_array(dirs_json, req.get()) : ed::Msg::NullDirsJson;
    if (m != ed::Msg::None) {
        ed::set_error(m);
        return -1;
    }
    // An empty array arrives without an array and is refused there.
    return ed_delete_dirs_list(req->items, req->count, ed::last_include_hidden());
}

int edclean_delete_files(const char *files_json) {
    ed_clear_error();
    ed::StrList req;
    ed::Msg m = files_json ? ed::parse_string_array(files_json, req.get()) : ed::Msg::NullFilesJson;
    if (m != ed::Msg::None) {
        ed::set_error(m);
        return -1;
    }
    return ed_delete_files_list(req->items, req->count);
}

}  // extern "C"
