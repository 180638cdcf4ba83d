#include "scan/scan_json.h"

#include <yyjson.h>

#include "common/json_doc.h"
#include "json_text.h"

namespace cli {

std::optional<std::string> scan_options(const ScanRequest &r, std::string *unwritable) {
    std::optional<std::string> excludes = json_array(r.excludes, unwritable);
    if (!excludes) return std::nullopt;
    std::string s = "{\"include_hidden\":";
    s += r.hidden ? "true" : "false";
    s += ",\"include_zero_byte\":";
    s += r.zero_files ? "true" : "false";
    if (!r.excludes.empty()) s += ",\"exclude\":" + *excludes;
    if (r.one_file_system) s += ",\"one_file_system\":true";
    if (r.cascade) s += ",\"cascade\":true";
    return s + ",\"report_skipped\":true}";
}

namespace {

bool replace_list(yyjson_mut_doc *doc, yyjson_mut_val *obj, const char *key, const Paths &paths) {
    yyjson_mut_val *arr = yyjson_mut_arr(doc);
    if (!arr) return false;
    for (const std::string &p : paths) {
        if (!yyjson_mut_arr_add_strncpy(doc, arr, p.data(), p.size())) return false;
    }
    return yyjson_mut_obj_replace(obj, yyjson_mut_str(doc, key), arr);
}

}  // namespace

std::optional<std::string> with_lists(const std::string &doc_text, const Findings &f) {
    ed::JsonDoc doc(yyjson_read(doc_text.data(), doc_text.size(), 0));
    if (!doc) return std::nullopt;
    ed::JsonMutDoc out(yyjson_doc_mut_copy(doc.get(), nullptr));
    if (!out) return std::nullopt;
    yyjson_mut_val *root = yyjson_mut_doc_get_root(out.get());
    bool ok = replace_list(out.get(), root, "empty_dirs", f.empty_dirs) &&
              replace_list(out.get(), root, "zero_files", f.zero_files);
    if (ok && yyjson_mut_obj_get(root, "unreadable_dirs")) {
        ok = replace_list(out.get(), root, "unreadable_dirs", f.unreadable_dirs);
    }
    return ok ? write_compact(out.get()) : std::nullopt;
}

}  // namespace cli
