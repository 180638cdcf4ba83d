#include "clean/remove_json.h"

#include <yyjson.h>

#include <new>
#include <unordered_map>

#include "common/json_doc.h"
#include "json_text.h"

namespace cli {

// A member left empty is left out.
std::optional<std::string> remove_request(const Paths &files, const Paths &dirs) {
    std::string text;
    for (auto [member, list] : {std::pair{"files", &files}, std::pair{"dirs", &dirs}}) {
        if (list->empty()) continue;
        std::optional<std::string> arr = json_array(*list);
        if (!arr) return std::nullopt;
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
    if (const char *code = yyjson_get_str(yyjson_obj_get(o, "code"))) r.code = code;
    if (const char *message = yyjson_get_str(yyjson_obj_get(o, "message"))) r.message = message;
    r.dev = yyjson_get_uint(yyjson_obj_get(o, "dev"));
    r.ino = yyjson_get_uint(yyjson_obj_get(o, "ino"));
    if (!r.removed && (r.code.empty() || r.message.empty())) return std::nullopt;
    return r;
}

}  // namespace

std::optional<std::vector<RemoveResult>> read_results(const std::string &doc_text, const Paths &files,
                                                      const Paths &dirs) {
    std::unordered_map<std::string, size_t> at;
    for (const Paths *list : {&files, &dirs}) {
        for (const std::string &p : *list) at.emplace(p, at.size());
    }
    yyjson_read_err err{};
    ed::JsonDoc doc(yyjson_read_opts(const_cast<char *>(doc_text.data()), doc_text.size(), 0, nullptr, &err));
    if (!doc && err.code == YYJSON_READ_ERROR_MEMORY_ALLOCATION) throw std::bad_alloc();
    if (!doc) return std::nullopt;
    std::vector<std::optional<RemoveResult>> found(files.size() + dirs.size());
    size_t i, n;
    yyjson_val *o;
    yyjson_arr_foreach(yyjson_obj_get(yyjson_doc_get_root(doc.get()), "results"), i, n, o) {
        yyjson_val *path = yyjson_obj_get(o, "path");
        auto it = yyjson_is_str(path) ? at.find(std::string(yyjson_get_str(path), yyjson_get_len(path))) : at.end();
        if (it != at.end()) found[it->second] = read_result(o);
    }
    std::vector<RemoveResult> out;
    for (std::optional<RemoveResult> &r : found) {
        if (!r) return std::nullopt;
        out.push_back(std::move(*r));
    }
    return out;
}

}  // namespace cli
