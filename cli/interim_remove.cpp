// Stand-in for the library's batch removal until the library has it: one
// delete call per path, the codes taken from the messages.
#include <sys/stat.h>
#include <yyjson.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/json_doc.h"
#include "edclean.h"
#include "interim_remove.h"
#include "json_io.h"

namespace {

// Matches by prefix, so whatever detail follows the known start is ignored: "rmdir failed: x"
// gives rmdir_failed. The codes are string literals, so the returned pointer outlives the local
// table.
const char *code_of(const char *m) {
    struct {
        const char *start, *code;
    } table[] = {{"refused: directory no longer empty", "dir_not_empty"},
                 {"refused: file size != 0", "file_not_empty"},
                 {"refused: file in use", "file_in_use"},
                 {"path not found", "not_found"},
                 {"refused: symlink", "symlink"},
                 {"refused: not a directory", "not_a_directory"},
                 {"refused: not a regular file", "not_a_regular_file"},
                 {"refused: system root", "system_root"},
                 {"refused: outside scanned roots", "outside_roots"},
                 {"rmdir failed", "rmdir_failed"},
                 {"unlink failed", "unlink_failed"}};
    for (auto &t : table) {
        if (std::strncmp(m, t.start, std::strlen(t.start)) == 0) return t.code;
    }
    return "other";
}

void one(yyjson_mut_doc *d, yyjson_mut_val *results, yyjson_val *p, bool dir, long *removed) {
    std::string path(yyjson_get_str(p), yyjson_get_len(p));
    struct stat st {};
    // Taken before the delete, because device and inode can no longer be read by path once the
    // entry is gone.
    lstat(path.c_str(), &st);
    std::optional<std::string> arr = cli::json_array({path});
    int n = dir ? edclean_delete_dirs(arr->c_str()) : edclean_delete_files(arr->c_str());
    yyjson_mut_val *o = yyjson_mut_obj(d);
    yyjson_mut_obj_add_strncpy(d, o, "path", path.data(), path.size());
    yyjson_mut_obj_add_bool(d, o, "removed", n == 1);
    if (n == 1) {
        (*removed)++;
        yyjson_mut_obj_add_uint(d, o, "dev", st.st_dev);
        yyjson_mut_obj_add_uint(d, o, "ino", st.st_ino);
    } else {
        // Code and message are stored before the next delete call, and as copies, so later
        // removals cannot change what this result says.
        yyjson_mut_obj_add_strcpy(d, o, "code", code_of(edclean_last_error()));
        yyjson_mut_obj_add_strcpy(d, o, "message", edclean_last_error());
    }
    yyjson_mut_arr_append(results, o);
}

}  // namespace

// Answers a request holding files and dirs arrays with the number removed and one result per path.
// If the request does not parse, root is null, both loops run zero times and the reply has removed
// 0 and empty results. The returned text is allocated by yyjson with malloc, and the caller frees
// it.
extern "C" char *edclean_remove(const char *request_json) {
    ed::JsonDoc req(yyjson_read(request_json, std::strlen(request_json), 0));
    yyjson_val *root = yyjson_doc_get_root(req.get());
    ed::JsonMutDoc doc(yyjson_mut_doc_new(nullptr));
    yyjson_mut_doc *d = doc.get();
    yyjson_mut_val *o = yyjson_mut_obj(d);
    yyjson_mut_doc_set_root(d, o);
    yyjson_mut_val *results = yyjson_mut_arr(d);
    long removed = 0;
    size_t i, n;
    yyjson_val *p;
    yyjson_arr_foreach(yyjson_obj_get(root, "files"), i, n, p) one(d, results, p, false, &removed);
    // Directories come after files, so one whose last zero-byte file was just deleted can go in
    // the same request.
    yyjson_arr_foreach(yyjson_obj_get(root, "dirs"), i, n, p) one(d, results, p, true, &removed);
    yyjson_mut_obj_add_int(d, o, "removed", removed);
    yyjson_mut_obj_add_val(d, o, "results", results);
    return yyjson_mut_write(d, 0, nullptr);
}
