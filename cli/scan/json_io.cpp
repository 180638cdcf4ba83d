#include "scan/json_io.h"

#include <yyjson.h>

#include <cstdlib>
#include <memory>
#include <unordered_map>

#include "common/json_doc.h"
#include "common/utf8.h"

namespace cli {

// The text yyjson returns is allocated with malloc, so it is copied into a string and released
// with free.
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

std::optional<std::string> json_array(const Paths &paths, std::string *unwritable) {
    ed::JsonMutDoc doc(yyjson_mut_doc_new(nullptr));
    if (!doc) return std::nullopt;
    yyjson_mut_val *arr = yyjson_mut_arr(doc.get());
    yyjson_mut_doc_set_root(doc.get(), arr);
    for (const std::string &p : paths) {
        if (!yyjson_mut_arr_add_strncpy(doc.get(), arr, p.data(), p.size())) return std::nullopt;
    }
    std::optional<std::string> text = write_compact(doc.get());
    if (text || !unwritable) return text;
    // Only a string that is not UTF-8 makes the writer refuse; find it.
    for (const std::string &p : paths) {
        if (!json_writable(p)) {
            *unwritable = p;
            break;
        }
    }
    return std::nullopt;
}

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

// Swaps the value of a member that exists; it does not add one. yyjson_mut_str keeps the pointer
// without copying, so key must outlive the document, as a string literal does.
bool replace_list(yyjson_mut_doc *doc, yyjson_mut_val *obj, const char *key, const Paths &paths) {
    yyjson_mut_val *arr = yyjson_mut_arr(doc);
    if (!arr) return false;
    for (const std::string &p : paths) {
        if (!yyjson_mut_arr_add_strncpy(doc, arr, p.data(), p.size())) return false;
    }
    return yyjson_mut_obj_replace(obj, yyjson_mut_str(doc, key), arr);
}

}  // namespace

// A member left empty is left out.
std::optional<std::string> remove_request(const Paths &files, const Paths &dirs) {
    std::string text;
    for (auto [member, list] : {std::pair{"files", &files}, std::pair{"dirs", &dirs}}) {
        if (list->empty()) continue;
        std::optional<std::string> arr = json_array(*list);
        if (!arr) return std::nullopt;
        // The first list written opens the object and a later one follows a comma: the file /r/a
        // alone gives {"files":["/r/a"]}, and with the directory /r/d also ,"dirs":["/r/d"]. The
        // closing brace is added at the end.
        text += (text.empty() ? "{\"" : ",\"") + std::string(member) + "\":" + *arr;
    }
    return text.empty() ? "{}" : text + "}";
}

namespace {

// One result object; nullopt when it is not one.
std::optional<RemoveResult> read_result(yyjson_val *o) {
    yyjson_val *removed = yyjson_obj_get(o, "removed");
    if (!yyjson_is_bool(removed)) return std::nullopt;
    RemoveResult r;
    r.removed = yyjson_get_bool(removed);
    // yyjson_get_str gives null for a member that is missing or no string, which leaves code empty
    // for the check below.
    if (const char *code = yyjson_get_str(yyjson_obj_get(o, "code"))) r.code = code;
    if (const char *message = yyjson_get_str(yyjson_obj_get(o, "message"))) r.message = message;
    r.dev = yyjson_get_uint(yyjson_obj_get(o, "dev"));
    r.ino = yyjson_get_uint(yyjson_obj_get(o, "ino"));
    // A refusal has to carry both its code and its message; without either, the result counts as
    // unreadable.
    if (!r.removed && (r.code.empty() || r.message.empty())) return std::nullopt;
    return r;
}

}  // namespace

std::optional<std::vector<RemoveResult>> read_results(const std::string &doc_text, const Paths &files,
                                                      const Paths &dirs) {
    std::unordered_map<std::string, size_t> at;
    for (const Paths *list : {&files, &dirs}) {
        // The map's size is the next free index: files a and b and directory c get 0, 1 and 2.
        // Each path must be given once, because a repeated one leaves a slot unfilled and the
        // whole answer is then refused.
        for (const std::string &p : *list) at.emplace(p, at.size());
    }
    ed::JsonDoc doc(yyjson_read(doc_text.data(), doc_text.size(), 0));
    if (!doc) return std::nullopt;
    std::vector<std::optional<RemoveResult>> found(files.size() + dirs.size());
    size_t i, n;
    yyjson_val *o;
    yyjson_arr_foreach(yyjson_obj_get(yyjson_doc_get_root(doc.get()), "results"), i, n, o) {
        yyjson_val *path = yyjson_obj_get(o, "path");
        auto it = yyjson_is_str(path) ? at.find(std::string(yyjson_get_str(path), yyjson_get_len(path))) : at.end();
        // A result for a path that was not sent is ignored. If a path has two results, the later
        // one counts, even when it cannot be read.
        if (it != at.end()) found[it->second] = read_result(o);
    }
    std::vector<RemoveResult> out;
    for (std::optional<RemoveResult> &r : found) {
        if (!r) return std::nullopt;
        out.push_back(std::move(*r));
    }
    return out;
}

// Works on a mutable copy, because a document that yyjson has read cannot be changed.
std::optional<std::string> with_lists(const std::string &doc_text, const Findings &f) {
    ed::JsonDoc doc(yyjson_read(doc_text.data(), doc_text.size(), 0));
    if (!doc) return std::nullopt;
    ed::JsonMutDoc out(yyjson_doc_mut_copy(doc.get(), nullptr));
    if (!out) return std::nullopt;
    yyjson_mut_val *root = yyjson_mut_doc_get_root(out.get());
    bool ok = replace_list(out.get(), root, "empty_dirs", f.empty_dirs) &&
              replace_list(out.get(), root, "zero_files", f.zero_files);
    // Looked up first because the member is optional: replacing one that is absent would fail the
    // whole rebuild.
    if (ok && yyjson_mut_obj_get(root, "unreadable_dirs")) {
        ok = replace_list(out.get(), root, "unreadable_dirs", f.unreadable_dirs);
    }
    return ok ? write_compact(out.get()) : std::nullopt;
}

}  // namespace cli
