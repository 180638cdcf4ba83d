#include "clean/clean_report.h"

#include <yyjson.h>

#include "common/json_doc.h"
#include "json_text.h"
#include "ui/escape.h"

namespace cli {

namespace {

const char *type_of(Kind kind) { return kind == Kind::dir ? "directory" : "file"; }

}  // namespace

void CleanReport::removed(const std::string &path, Kind kind) {
    if (for_document_) removed_.push_back(Outcome{path, kind, "", ""});
    if (verbose_out_) std::fprintf(verbose_out_, "removed %s\n", shown(path).c_str());
}

void CleanReport::kept(const std::string &path, Kind kind, const std::string &code, const std::string &message) {
    if (for_document_) kept_.push_back(Outcome{path, kind, code, message});
}

std::optional<std::string> CleanReport::document(const std::string *journal) const {
    ed::JsonMutDoc doc(yyjson_mut_doc_new(nullptr));
    if (!doc) return std::nullopt;
    yyjson_mut_doc *d = doc.get();
    yyjson_mut_val *root = yyjson_mut_obj(d);
    yyjson_mut_val *removed = yyjson_mut_obj_add_arr(d, root, "removed");
    yyjson_mut_val *kept = yyjson_mut_obj_add_arr(d, root, "kept");
    if (!root || !removed || !kept) return std::nullopt;
    yyjson_mut_doc_set_root(d, root);
    for (const auto *list : {&removed_, &kept_}) {
        for (const Outcome &e : *list) {
            yyjson_mut_val *o = yyjson_mut_arr_add_obj(d, list == &removed_ ? removed : kept);
            if (!o || !yyjson_mut_obj_add_strncpy(d, o, "path", e.path.data(), e.path.size()) ||
                !yyjson_mut_obj_add_str(d, o, "type", type_of(e.kind)) ||
                (list == &kept_ &&
                 (!yyjson_mut_obj_add_strncpy(d, o, "reason", e.code.data(), e.code.size()) ||
                  !yyjson_mut_obj_add_strncpy(d, o, "message", e.message.data(), e.message.size())))) {
                return std::nullopt;
            }
        }
    }
    bool ok = journal ? yyjson_mut_obj_add_strncpy(d, root, "journal", journal->data(), journal->size())
                      : yyjson_mut_obj_add_null(d, root, "journal");
    return ok ? write_compact(d) : std::nullopt;
}

}  // namespace cli
