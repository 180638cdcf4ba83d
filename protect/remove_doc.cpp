#include "protect/remove_doc.h"

#include <cstdlib>
#include <cstring>

#include "common/json_doc.h"
#include "protect/json_read.h"

namespace edp {

namespace {

// One refusal, as edclean_remove writes a result.
bool add_refusal(yyjson_mut_doc *doc, yyjson_mut_val *arr, const std::string &path, const Verdict &v) {
    std::string message = std::string("refused: protected (") + v.reason + ")";
    yyjson_mut_val *o = yyjson_mut_arr_add_obj(doc, arr);
    return o && yyjson_mut_obj_add_strncpy(doc, o, "path", path.data(), path.size()) &&
           yyjson_mut_obj_add_false(doc, o, "removed") && yyjson_mut_obj_add_str(doc, o, "code", v.code) &&
           yyjson_mut_obj_add_strncpy(doc, o, "message", message.data(), message.size());
}

std::string written(yyjson_mut_val *val) {
    return written_text(yyjson_mut_val_write_opts(val, 0, json_alc(), nullptr, nullptr));
}

}  // namespace

std::optional<SplitRemoval> split_removal(const char *request_json, edclean_protect *run) {
    if (!request_json) return std::nullopt;
    ed::JsonDoc in(read_json(request_json));
    yyjson_val *root = yyjson_doc_get_root(in.get());
    if (!yyjson_is_obj(root)) return std::nullopt;
    yyjson_val *files_val = yyjson_obj_get(root, "files");
    yyjson_val *dirs_val = yyjson_obj_get(root, "dirs");
    std::optional<Paths> files = files_val ? string_array(files_val) : Paths{};
    std::optional<Paths> dirs = dirs_val ? string_array(dirs_val) : Paths{};
    if (!files || !dirs) return std::nullopt;
    for (const Paths *list : {&*files, &*dirs}) {
        for (const std::string &p : *list) {
            if (p.find('\0') != std::string::npos) return std::nullopt;
        }
    }

    ed::JsonMutDoc out(yyjson_mut_doc_new(json_alc()));
    yyjson_mut_val *req = out ? yyjson_mut_obj(out.get()) : nullptr;
    yyjson_mut_val *go_files = out ? yyjson_mut_arr(out.get()) : nullptr;
    yyjson_mut_val *go_dirs = out ? yyjson_mut_arr(out.get()) : nullptr;
    yyjson_mut_val *refused = out ? yyjson_mut_arr(out.get()) : nullptr;
    if (!req || !go_files || !go_dirs || !refused) throw std::bad_alloc();
    yyjson_mut_doc_set_root(out.get(), req);
    {
        std::lock_guard<std::mutex> hold(run->lock);
        Policy policy(&run->facts);
        for (const std::string &f : *files) {
            Verdict v = policy.verdict(judged_path(f), false);
            if (v ? !add_refusal(out.get(), refused, f, v)
                  : !yyjson_mut_arr_add_strncpy(out.get(), go_files, f.data(), f.size()))
                throw std::bad_alloc();
        }
        for (const std::string &d : *dirs) {
            const std::string judged = judged_path(d);
            Verdict v = policy.verdict(judged, true);
            if (!v && above_an_anchor(judged, policy.anchors())) v = kHoldsProtected;
            if (v ? !add_refusal(out.get(), refused, d, v)
                  : !yyjson_mut_arr_add_strncpy(out.get(), go_dirs, d.data(), d.size()))
                throw std::bad_alloc();
        }
    }
    if (!yyjson_mut_obj_add_val(out.get(), req, "files", go_files) ||
        !yyjson_mut_obj_add_val(out.get(), req, "dirs", go_dirs))
        throw std::bad_alloc();
    SplitRemoval split;
    split.core_request = written(req);
    // The array's elements without its brackets.
    std::string list = written(refused);
    split.refusals = list.substr(1, list.size() - 2);
    return split;
}

char *with_refusals(const char *core_doc, const std::string &refusals) {
    // edclean_remove writes {"removed":N,"results":[...]}: the refusals go
    // right after the bracket.
    const char *at = std::strstr(core_doc, "\"results\":[");
    size_t len = std::strlen(core_doc);
    char *s = static_cast<char *>(std::malloc(len + refusals.size() + 2));
    if (!s) return nullptr;
    if (!at || refusals.empty()) {
        std::memcpy(s, core_doc, len + 1);
        return s;
    }
    size_t head = static_cast<size_t>(at - core_doc) + std::strlen("\"results\":[");
    bool more = core_doc[head] != ']';
    char *w = s;
    std::memcpy(w, core_doc, head);
    w += head;
    std::memcpy(w, refusals.data(), refusals.size());
    w += refusals.size();
    if (more) *w++ = ',';
    std::memcpy(w, core_doc + head, len - head + 1);
    return s;
}

}  // namespace edp
