#include "support/removal.h"

#include <gtest/gtest.h>
#include <yyjson.h>

#include <cstdlib>
#include <cstring>

#include "common/json_doc.h"
#include "edclean.h"

namespace edtest {

std::string quoted(const std::string &s) {
    ed::JsonMutDoc doc(yyjson_mut_doc_new(nullptr));
    yyjson_mut_doc_set_root(doc.get(), yyjson_mut_strncpy(doc.get(), s.data(), s.size()));
    char *text = yyjson_mut_write(doc.get(), 0, nullptr);
    std::string out = text;
    std::free(text);
    return out;
}

std::vector<std::string> remove_codes(const std::string &request) {
    char *text = edclean_remove(request.c_str());
    if (!text) return {std::string("NULL: ") + edclean_last_error()};
    ed::JsonDoc doc(yyjson_read(text, std::strlen(text), 0));
    edclean_free_string(text);
    std::vector<std::string> codes;
    size_t i, n;
    yyjson_val *v;
    yyjson_arr_foreach(yyjson_obj_get(yyjson_doc_get_root(doc.get()), "results"), i, n, v) {
        yyjson_val *code = yyjson_obj_get(v, "code");
        codes.push_back(yyjson_is_true(yyjson_obj_get(v, "removed")) ? "" : yyjson_get_str(code));
    }
    return codes;
}

bool removes_all(const std::string &request) {
    for (const std::string &code : remove_codes(request)) {
        if (!code.empty()) {
            ADD_FAILURE() << "refused with " << code << ": " << request;
            return false;
        }
    }
    return true;
}

namespace {

Paths strings_of(yyjson_val *arr) {
    Paths out;
    size_t i, n;
    yyjson_val *v;
    yyjson_arr_foreach(arr, i, n, v) out.emplace_back(yyjson_get_str(v));
    return out;
}

}  // namespace

ObjectListing parse_listing(const std::string &text, const char *member) {
    ObjectListing d;
    ed::JsonDoc doc(yyjson_read(text.data(), text.size(), 0));
    yyjson_val *root = doc ? yyjson_doc_get_root(doc.get()) : nullptr;
    if (!root) {
        ADD_FAILURE() << "not a document: " << text;
        return d;
    }
    d.empty_dirs = strings_of(yyjson_obj_get(root, "empty_dirs"));
    d.zero_files = strings_of(yyjson_obj_get(root, "zero_files"));
    size_t i, n;
    yyjson_val *v;
    yyjson_arr_foreach(yyjson_obj_get(root, member), i, n, v) {
        std::map<std::string, std::string> object;
        size_t j, m;
        yyjson_val *key, *value;
        yyjson_obj_foreach(v, j, m, key, value) {
            object[yyjson_get_str(key)] =
                yyjson_is_str(value) ? yyjson_get_str(value) : std::to_string(yyjson_get_uint(value));
        }
        d.objects.push_back(object);
    }
    return d;
}

}  // namespace edtest
