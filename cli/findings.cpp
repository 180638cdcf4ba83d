#include "findings.h"

#include <yyjson.h>

#include "common/json_doc.h"

namespace cli {

namespace {

bool read_strings(yyjson_val *arr, Paths *out) {
    if (!yyjson_is_arr(arr)) return false;
    size_t i, n;
    yyjson_val *v;
    yyjson_arr_foreach(arr, i, n, v) {
        if (!yyjson_is_str(v)) return false;
        out->emplace_back(yyjson_get_str(v), yyjson_get_len(v));
    }
    return true;
}

long long integer(yyjson_val *v) {
    return yyjson_is_uint(v) ? static_cast<long long>(yyjson_get_uint(v)) : yyjson_get_sint(v);
}

}  // namespace

std::optional<Findings> read_findings(const std::string &doc_text) {
    ed::JsonDoc doc(yyjson_read(doc_text.data(), doc_text.size(), 0));
    if (!doc) return std::nullopt;
    yyjson_val *root = yyjson_doc_get_root(doc.get());
    Findings f;
    if (!read_strings(yyjson_obj_get(root, "empty_dirs"), &f.empty_dirs)) return std::nullopt;
    if (!read_strings(yyjson_obj_get(root, "zero_files"), &f.zero_files)) return std::nullopt;
    yyjson_val *count = yyjson_obj_get(root, "scanned_dirs");
    if (!yyjson_is_int(count)) return std::nullopt;
    f.scanned_dirs = integer(count);
    yyjson_val *unreadable = yyjson_obj_get(root, "unreadable_dirs");
    if (unreadable && !read_strings(unreadable, &f.unreadable_dirs)) return std::nullopt;
    yyjson_val *skipped = yyjson_obj_get(root, "skipped_entries");
    if (skipped && !yyjson_is_int(skipped)) return std::nullopt;
    if (skipped) f.skipped_entries = integer(skipped);
    yyjson_val *excluded = yyjson_obj_get(root, "excluded");
    if (excluded && !yyjson_is_arr(excluded)) return std::nullopt;
    if (excluded) {
        f.excluded.emplace();
        size_t i, n;
        yyjson_val *v;
        yyjson_arr_foreach(excluded, i, n, v) {
            if (!yyjson_is_int(v)) return std::nullopt;
            f.excluded->push_back(integer(v));
        }
    }
    return f;
}

}  // namespace cli
