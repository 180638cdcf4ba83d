// edclean_delete_dirs and edclean_delete_files: read the array, hand it to
// guarded deletion.
#include "common/messages.h"
#include "edclean/request.h"
#include "edclean/state.h"
#include "edclean_module.h"

namespace {

// Frees the request's list however the call ends.
struct RequestList {
    ed_strlist list;
    RequestList() { ed_strlist_init(&list); }
    ~RequestList() { ed_strlist_free(&list); }
};

}  // namespace

extern "C" {

int edclean_delete_dirs(const char *dirs_json) {
    ed_clear_error();
    if (!dirs_json) return ed::set_error(ed::Msg::NullDirsJson), -1;
    RequestList req;
    if (ed::parse_string_array(dirs_json, &req.list) != 0) return -1;
    // An empty array arrives without an array and is refused there.
    return ed_delete_dirs_list(req.list.items, req.list.count, ed::last_include_hidden());
}

int edclean_delete_files(const char *files_json) {
    ed_clear_error();
    if (!files_json) return ed::set_error(ed::Msg::NullFilesJson), -1;
    RequestList req;
    if (ed::parse_string_array(files_json, &req.list) != 0) return -1;
    return ed_delete_files_list(req.list.items, req.list.count);
}

}  // extern "C"
