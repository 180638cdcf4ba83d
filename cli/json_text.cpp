#include "json_text.h"

#include <yyjson.h>

#include <cstdlib>
#include <new>

#include "common/json_doc.h"
#include "common/utf8.h"

namespace cli {

std::optional<std::string> write_compact(yyjson_mut_doc *doc) {
    size_t len = 0;
    yyjson_write_err err{};
    char *text = yyjson_mut_write_opts(doc, 0, nullptr, &len, &err);
    if (!text && err.code == YYJSON_WRITE_ERROR_MEMORY_ALLOCATION) throw std::bad_alloc();
    if (!text) return std::nullopt;
    std::string out(text, len);
    std::free(text);
    return out;
}

// The writer's own rule, checked without building a document.
bool json_writable(const std::string &s) { return ed::utf8_valid(s.data(), s.size()); }

std::optional<std::string> json_array(const Paths &paths, std::string *unwritable) {
    ed::JsonMutDoc doc(yyjson_mut_doc_new(nullptr));
    yyjson_mut_val *arr = doc ? yyjson_mut_arr(doc.get()) : nullptr;
    if (!arr) throw std::bad_alloc();
    yyjson_mut_doc_set_root(doc.get(), arr);
    for (const std::string &p : paths) {
        if (!yyjson_mut_arr_add_strncpy(doc.get(), arr, p.data(), p.size())) throw std::bad_alloc();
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

}  // namespace cli
