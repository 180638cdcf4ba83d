/*
 * Turns path lists and scan settings into JSON text and reads scan results back from JSON, using
 * yyjson. scan_options joins its object by hand around the array text from json_array, which
 * leaves quoting and escaping to the writer behind write_compact. In the other direction
 * read_findings checks the type of each value it takes. Failure comes back as nullopt.
 */
#include "json_io.h"

#include <yyjson.h>

#include <cstdlib>
#include <memory>

#include "common/json_doc.h"
#include "common/utf8.h"

namespace cli {

// yyjson allocates the text with malloc when no allocator is given, so it is copied and then
// released with free.
std::optional<std::string> write_compact(yyjson_mut_doc *doc) {
    size_t len = 0;
    char *text = yyjson_mut_write(doc, 0, &len);
    if (!text) return std::nullopt;
    std::string out(text, len);
    std::free(text);
    return out;
}

// The writer's own rule, checked without building a document.
bool json_writable(const std::string &s) { return ed::utf8_valid(s.data(), s.size()); }

namespace {

// A missing key arrives as a null value and fails the array test. On false, out may already hold
// the strings before the bad one, so the caller has to discard it.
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

// bad receives only the first path that is not UTF-8. On other failures, such as no memory for the
// document, it stays as it was, so nullopt alone does not mean that bad was filled.
std::optional<std::string> json_array(const Paths &paths, std::string *bad) {
    ed::JsonMutDoc doc(yyjson_mut_doc_new(nullptr));
    if (!doc) return std::nullopt;
    yyjson_mut_val *arr = yyjson_mut_arr(doc.get());
    yyjson_mut_doc_set_root(doc.get(), arr);
    for (const std::string &p : paths) {
        if (!yyjson_mut_arr_add_strncpy(doc.get(), arr, p.data(), p.size())) return std::nullopt;
    }
    std::optional<std::string> text = write_compact(doc.get());
    if (text || !bad) return text;
    // Only a string that is not UTF-8 makes the writer refuse; find it.
    for (const std::string &p : paths) {
        if (!json_writable(p)) {
            *bad = p;
            break;
        }
    }
    return std::nullopt;
}

std::optional<std::string> scan_options(const ScanRequest &r, std::string *bad) {
    std::optional<std::string> excludes = json_array(r.excludes, bad);
    if (!excludes) return std::nullopt;
    std::string s = "{\"include_hidden\":";
    s += r.hidden ? "true" : "false";
    s += ",\"include_zero_byte\":";
    s += r.zero_files ? "true" : "false";
    // The key is left out when there are no excludes: hidden off and zero_files on then gives
    // {"include_hidden":false,"include_zero_byte":true,"report_skipped":true}.
    if (!r.excludes.empty()) s += ",\"exclude\":" + *excludes;
    if (r.one_file_system) s += ",\"one_file_system\":true";
    return s + ",\"report_skipped\":true}";
}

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
    // This key and skipped_entries may be absent, but one present with the wrong type rejects the
    // whole document.
    if (unreadable && !read_strings(unreadable, &f.unreadable_dirs)) return std::nullopt;
    yyjson_val *skipped = yyjson_obj_get(root, "skipped_entries");
    if (skipped && !yyjson_is_int(skipped)) return std::nullopt;
    if (skipped) f.skipped_entries = integer(skipped);
    return f;
}

}  // namespace cli
