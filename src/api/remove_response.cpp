#include "api/remove_response.h"

#include <cstring>

#include "common/alloc.h"

namespace {

using ed::Msg;

// The message whose code (by_code) or text is the longest: what a result
// stands as until its outcome is known, so that no outcome makes it longer.
constexpr Msg longest(bool by_code) {
    Msg best = Msg::None;
    size_t best_len = 0;
    for (size_t i = 0; i < static_cast<size_t>(Msg::Count); i++) {
        const char *s = by_code ? ed::kMessages[i].code : ed::kMessages[i].text;
        size_t len = 0;
        while (s[len]) len++;
        if (len > best_len) {
            best = static_cast<Msg>(i);
            best_len = len;
        }
    }
    return best;
}
constexpr Msg kLongestCode = longest(true);
constexpr Msg kLongestText = longest(false);

// Adds key: val to obj; false when either could not be made.
bool add(yyjson_mut_doc *doc, yyjson_mut_val *obj, const char *key, yyjson_mut_val *val) {
    return yyjson_mut_obj_add(obj, yyjson_mut_str(doc, key), val);
}

// {"path":P,"removed":false,"code":C,"message":M} with the longest C and M.
yyjson_mut_val *placeholder_result(yyjson_mut_doc *doc, const char *path) {
    yyjson_mut_val *obj = yyjson_mut_obj(doc);
    if (!obj || !add(doc, obj, "path", yyjson_mut_str(doc, path)) || !add(doc, obj, "removed", yyjson_mut_false(doc)) ||
        !add(doc, obj, "code", yyjson_mut_str(doc, ed::message_code(kLongestCode))) ||
        !add(doc, obj, "message", yyjson_mut_str(doc, ed::message_text(kLongestText)))) {
        return nullptr;
    }
    return obj;
}

// The value of the next member of the object being walked; its key in *key.
yyjson_mut_val *next_member(yyjson_mut_obj_iter *it, yyjson_mut_val **key) {
    *key = yyjson_mut_obj_iter_next(it);
    return yyjson_mut_obj_iter_get_val(*key);
}

}  // namespace

namespace ed {

bool RemoveResponse::add_results(const ed_strlist &paths) {
    for (int i = 0; i < paths.count; i++) {
        yyjson_mut_val *result = placeholder_result(doc_.get(), paths.items[i]);
        if (!result || !yyjson_mut_arr_append(results_, result)) return false;
    }
    return true;
}

bool RemoveResponse::prepare(const ed_strlist &files, const ed_strlist &dirs, const ed_strlist *links,
                             const ed_strlist *junk) {
    doc_.reset(yyjson_mut_doc_new(json_alc()));
    yyjson_mut_doc *doc = doc_.get();
    if (!doc) return false;
    // Nine values per result (the object, four keys, four values) and a few:
    // sized once instead of grown by doubling.
    size_t paths = static_cast<size_t>(files.count) + static_cast<size_t>(dirs.count) +
                   (links ? static_cast<size_t>(links->count) : 0) + (junk ? static_cast<size_t>(junk->count) : 0);
    yyjson_mut_doc_set_val_pool_size(doc, 9 * paths + 8);
    yyjson_mut_val *root = yyjson_mut_obj(doc);
    results_ = yyjson_mut_arr(doc);
    removed_ = yyjson_mut_uint(doc, paths);  // no count can be longer
    if (!root || !results_ || !add(doc, root, "removed", removed_) || !add(doc, root, "results", results_)) {
        return false;
    }
    yyjson_mut_doc_set_root(doc, root);
    if ((junk && !add_results(*junk)) || !add_results(files) || (links && !add_results(*links)) || !add_results(dirs)) {
        return false;
    }
    if (!yyjson_mut_write_opts(doc, YYJSON_WRITE_NOFLAG, reserve_.alc(), nullptr, nullptr)) return false;
    reserve_.forget();
    yyjson_mut_arr_iter_init(results_, &next_);
    return true;
}

void RemoveResponse::record(Msg m, const char *text, const EntryId &gone) {
    yyjson_mut_val *result = yyjson_mut_arr_iter_next(&next_);
    if (!result) return;
    yyjson_mut_obj_iter it;
    yyjson_mut_obj_iter_init(result, &it);
    yyjson_mut_val *key;
    next_member(&it, &key);  // "path"
    yyjson_mut_set_bool(next_member(&it, &key), m == Msg::None);
    yyjson_mut_val *third = next_member(&it, &key);
    yyjson_mut_val *third_key = key;
    yyjson_mut_val *fourth = next_member(&it, &key);
    if (m == Msg::None) {
        // Numbers where the longest strings stood: never longer.
        yyjson_mut_set_str(third_key, "dev");
        yyjson_mut_set_uint(third, gone.dev);
        yyjson_mut_set_str(key, "ino");
        yyjson_mut_set_uint(fourth, gone.ino);
        count_++;
    } else {
        yyjson_mut_set_str(third, message_code(m));
        yyjson_mut_set_str(fourth, text);
    }
}

char *RemoveResponse::write() {
    yyjson_mut_set_uint(removed_, count_);
    return reserve_.take(yyjson_mut_write_opts(doc_.get(), YYJSON_WRITE_NOFLAG, reserve_.alc(), nullptr, nullptr));
}

}  // namespace ed
