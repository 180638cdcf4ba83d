#include "policy/protections.h"

#include <yyjson.h>

#include <algorithm>
#include <map>

#include "common/json_doc.h"
#include "json_text.h"
#include "ui/listing.h"

namespace cli {

PolicyRun::PolicyRun(const Paths &named_dirs, const std::string &journal_dir, bool default_names, bool enter_remote,
                     bool in_source_trees, bool include_service_data) {
    std::string unwritable;
    std::optional<std::string> anchors = json_array(named_dirs, &unwritable);
    std::optional<std::string> journals = json_array({journal_dir});
    if (!anchors || !journals) {
        error_ = "cannot pass a path that is not valid UTF-8";
        return;
    }
    std::string options = "{\"anchors\":" + *anchors;
    // The journal directory as a string: the array's one element.
    if (!journal_dir.empty()) options += ",\"journal_dir\":" + journals->substr(1, journals->size() - 2);
    options += std::string(",\"default_names\":") + (default_names ? "true" : "false");
    options += std::string(",\"enter_remote\":") + (enter_remote ? "true" : "false");
    options += std::string(",\"in_source_trees\":") + (in_source_trees ? "true" : "false");
    options += std::string(",\"include_service_data\":") + (include_service_data ? "true" : "false") + "}";
    handle_ = edclean_protect_open(options.c_str());
    if (!handle_) error_ = edclean_protect_last_error();
}

std::optional<Protected> read_protected(const std::string &doc_text) {
    ed::JsonDoc doc(yyjson_read(doc_text.data(), doc_text.size(), 0));
    yyjson_val *root = yyjson_doc_get_root(doc.get());
    yyjson_val *left = yyjson_obj_get(root, "protected");
    if (!yyjson_is_arr(left)) return std::nullopt;
    Protected out;
    std::map<std::string, long long> by_reason;
    size_t i, n;
    yyjson_val *v;
    yyjson_arr_foreach(left, i, n, v) {
        const char *path = yyjson_get_str(yyjson_obj_get(v, "path"));
        const char *reason = yyjson_get_str(yyjson_obj_get(v, "reason"));
        if (!path || !reason) return std::nullopt;
        out.entries.push_back(LeftAlone{path, reason});
        by_reason[reason]++;
    }
    yyjson_arr_foreach(yyjson_obj_get(root, "protected_names"), i, n, v) {
        const char *reason = yyjson_get_str(yyjson_obj_get(v, "reason"));
        if (reason) by_reason[reason] += yyjson_get_sint(yyjson_obj_get(v, "count"));
    }
    out.counts.assign(by_reason.begin(), by_reason.end());
    std::stable_sort(out.counts.begin(), out.counts.end(),
                     [](const auto &a, const auto &b) { return a.second > b.second; });
    return out;
}

}  // namespace cli
