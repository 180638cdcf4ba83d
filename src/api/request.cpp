#include "api/request.h"

#include <yyjson.h>

#include <cstdint>
#include <cstring>

#include "common/alloc.h"
#include "common/json_doc.h"
#include "common/messages.h"

namespace {

// Strict standard JSON over the text up to its first NUL; the reader works
// on its own copy, so the host's text is never modified. *no_memory, when
// asked for, tells a text that could not be read for want of memory.
ed::JsonDoc read_strict(const char *json, bool *no_memory = nullptr) {
    yyjson_read_err err = {};
    ed::JsonDoc doc(
        yyjson_read_opts(const_cast<char *>(json), std::strlen(json), YYJSON_READ_NOFLAG, ed::json_alc(), &err));
    if (no_memory) *no_memory = !doc && err.code == YYJSON_READ_ERROR_MEMORY_ALLOCATION;
    return doc;
}

// The first member named key, whatever its value; NULL if there is none.
// Later members with the same key never count.
yyjson_val *first_member(yyjson_val *obj, const char *key) {
    size_t klen = std::strlen(key);
    yyjson_obj_iter it;
    yyjson_obj_iter_init(obj, &it);
    while (yyjson_val *k = yyjson_obj_iter_next(&it)) {
        if (yyjson_get_len(k) == klen && std::memcmp(yyjson_get_str(k), key, klen) == 0) {
            return yyjson_obj_iter_get_val(k);
        }
    }
    return nullptr;
}

// Applies a flag value: booleans as they are, integers by their low 32 bits;
// any other type leaves the flag alone.
void apply_flag(yyjson_val *v, int *flag) {
    if (!v) return;
    if (yyjson_is_bool(v)) {
        *flag = yyjson_get_bool(v) ? 1 : 0;
    } else if (yyjson_is_uint(v)) {
        *flag = static_cast<uint32_t>(yyjson_get_uint(v)) != 0 ? 1 : 0;
    } else if (yyjson_is_sint(v)) {
        *flag = static_cast<uint32_t>(static_cast<uint64_t>(yyjson_get_sint(v))) != 0 ? 1 : 0;
    }
}

// A flag that is false unless the object's first member named key sets it.
bool flag_of(yyjson_val *obj, const char *key) {
    int flag = 0;
    apply_flag(first_member(obj, key), &flag);
    return flag != 0;
}

// true if v is an array of strings none of which holds an escaped NUL, so
// that each reads whole as a C string.
bool is_array_of_c_strings(yyjson_val *v) {
    if (!yyjson_is_arr(v)) return false;
    size_t i, n;
    yyjson_val *e;
    yyjson_arr_foreach(v, i, n, e) {
        if (!yyjson_is_str(e) || std::memchr(yyjson_get_str(e), '\0', yyjson_get_len(e))) return false;
    }
    return true;
}

// Reads "exclude": absent, or an array of strings. Anything else refuses the
// scan, because an ignored exclusion would leave unprotected what the host
// believes protected; a pattern holding an escaped NUL is refused likewise.
ed::Msg read_exclusions(yyjson_val *v, ed::Exclusions *exclude) {
    if (!v) return ed::Msg::None;
    if (!is_array_of_c_strings(v)) return ed::Msg::ExcludeNotStrings;
    size_t i, n;
    yyjson_val *e;
    yyjson_arr_foreach(v, i, n, e) {
        if (!exclude->add(yyjson_get_str(e), yyjson_get_len(e))) return ed::Msg::OutOfMemory;
    }
    return ed::Msg::None;
}

// Reads "subtrees": absent, or an array of plain relative paths (see
// plain_relative_path). Anything else refuses the scan, because walking the
// whole root, or a place the host did not mean, is not what it asked for.
ed::Msg read_subtrees(yyjson_val *v, ed::ScanOptions *opts) {
    if (!v) return ed::Msg::None;
    if (!is_array_of_c_strings(v)) return ed::Msg::SubtreesNotPlain;
    opts->has_subtrees = true;
    size_t i, n;
    yyjson_val *e;
    yyjson_arr_foreach(v, i, n, e) {
        if (!ed::plain_relative_path(yyjson_get_str(e), yyjson_get_len(e))) return ed::Msg::SubtreesNotPlain;
        if (!opts->subtrees.add(yyjson_get_str(e), yyjson_get_len(e))) return ed::Msg::OutOfMemory;
    }
    return ed::Msg::None;
}

// Reads "budget": absent, or an integer of at least 1; one beyond what 64
// bits hold signed is as good as no bound. Anything else refuses the scan,
// so that a host never believes a call bounded that is not.
ed::Msg read_budget(yyjson_val *v, int64_t *budget) {
    if (!v) return ed::Msg::None;
    if (yyjson_is_uint(v) && yyjson_get_uint(v) >= 1) {
        uint64_t u = yyjson_get_uint(v);
        *budget = u > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(u);
        return ed::Msg::None;
    }
    return ed::Msg::BudgetNotPositive;
}

// A member of a removal request: absent, or an array of strings without an
// escaped NUL (which would cut a path short), appended to list in order.
ed::Msg read_path_member(yyjson_val *v, ed::Msg refusal, ed_strlist *list) {
    if (!v) return ed::Msg::None;
    if (!is_array_of_c_strings(v)) return refusal;
    size_t i, n;
    yyjson_val *e;
    yyjson_arr_foreach(v, i, n, e) {
        if (ed_strlist_push(list, yyjson_get_str(e)) != 0) return ed::Msg::OutOfMemory;
    }
    return ed::Msg::None;
}

// A C string member of obj: a string without an escaped NUL; NULL otherwise.
const char *c_string_member(yyjson_val *obj, const char *key) {
    yyjson_val *v = first_member(obj, key);
    if (!yyjson_is_str(v) || std::memchr(yyjson_get_str(v), '\0', yyjson_get_len(v))) return nullptr;
    return yyjson_get_str(v);
}

// The member "links": absent, or an array of {"path":P,"target":T}, each
// appended to links in order.
ed::Msg read_link_member(yyjson_val *v, ed::LinkLists *links) {
    if (!v) return ed::Msg::None;
    if (!yyjson_is_arr(v)) return ed::Msg::LinksNotObjects;
    size_t i, n;
    yyjson_val *e;
    yyjson_arr_foreach(v, i, n, e) {
        if (!yyjson_is_obj(e)) return ed::Msg::LinksNotObjects;
        const char *path = c_string_member(e, "path");
        const char *target = c_string_member(e, "target");
        if (!path || !target) return ed::Msg::LinksNotObjects;
        if (ed_strlist_push(links->paths.get(), path) != 0 || ed_strlist_push(links->targets.get(), target) != 0) {
            return ed::Msg::OutOfMemory;
        }
    }
    return ed::Msg::None;
}

// The value of hexadecimal digit c, or -1.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A digest written as kSha256HexLen hexadecimal digits, into out.
bool read_digest(yyjson_val *v, unsigned char *out) {
    if (!yyjson_is_str(v) || yyjson_get_len(v) != ed::kSha256HexLen) return false;
    const char *s = yyjson_get_str(v);
    for (size_t i = 0; i < ed::kSha256Len; i++) {
        int hi = hex_value(s[2 * i]), lo = hex_value(s[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    return true;
}

// The member "junk_files": absent, or an array of {"path":P,"size":N,
// "sha256":H}, each appended to junk in order.
ed::Msg read_junk_member(yyjson_val *v, ed::JunkLists *junk) {
    if (!v) return ed::Msg::None;
    if (!yyjson_is_arr(v)) return ed::Msg::JunkNotObjects;
    size_t i, n;
    yyjson_val *e;
    yyjson_arr_foreach(v, i, n, e) {
        if (!yyjson_is_obj(e)) return ed::Msg::JunkNotObjects;
        const char *path = c_string_member(e, "path");
        yyjson_val *size = first_member(e, "size");
        ed::JunkLists::Digest digest;
        if (!path || !yyjson_is_uint(size) || !read_digest(first_member(e, "sha256"), digest.bytes)) {
            return ed::Msg::JunkNotObjects;
        }
        if (ed_strlist_push(junk->paths.get(), path) != 0 || !junk->sizes.push(yyjson_get_uint(size)) ||
            !junk->digests.push(digest)) {
            return ed::Msg::OutOfMemory;
        }
    }
    return ed::Msg::None;
}

// The strings of an array document, appended to list in order.
ed::Msg read_strings(yyjson_val *root, ed_strlist *list) {
    if (!root || !yyjson_is_arr(root)) return ed::Msg::ExpectedJsonArray;
    size_t i, n;
    yyjson_val *v;
    yyjson_arr_foreach(root, i, n, v) {
        if (!yyjson_is_str(v)) return ed::Msg::ElementsMustBeStrings;
        // The list holds C strings: a path with an escaped NUL would be cut
        // short and name something the host did not, so the text is refused.
        if (std::memchr(yyjson_get_str(v), '\0', yyjson_get_len(v))) return ed::Msg::InvalidJsonArray;
        if (ed_strlist_push(list, yyjson_get_str(v)) != 0) return ed::Msg::OutOfMemory;
    }
    return ed::Msg::None;
}

}  // namespace

namespace ed {

Msg parse_string_array(const char *json, ed_strlist *list) {
    ed_strlist_init(list);
    ed::JsonDoc doc = read_strict(json);
    if (!doc) return Msg::InvalidJsonArray;
    Msg m = read_strings(yyjson_doc_get_root(doc.get()), list);
    if (m != Msg::None) ed_strlist_free(list);
    return m;
}

Msg parse_scan_options(const char *json, ScanOptions *opts) {
    opts->flags.include_hidden = 0;
    opts->flags.include_zero_byte = 1;
    if (!json || json[0] == '\0' || std::strcmp(json, "{}") == 0) return Msg::None;
    ed::JsonDoc doc = read_strict(json);
    if (!doc) return Msg::InvalidOptionsJson;
    yyjson_val *root = yyjson_doc_get_root(doc.get());
    if (!root || !yyjson_is_obj(root)) return Msg::OptionsMustBeObject;
    apply_flag(first_member(root, "include_hidden"), &opts->flags.include_hidden);
    apply_flag(first_member(root, "include_zero_byte"), &opts->flags.include_zero_byte);
    opts->one_file_system = flag_of(root, "one_file_system");
    opts->report_skipped = flag_of(root, "report_skipped");
    opts->cascade = flag_of(root, "cascade");
    opts->dangling_links = flag_of(root, "dangling_links");
    opts->junk = flag_of(root, "junk");
    Msg m = read_exclusions(first_member(root, "exclude"), &opts->exclude);
    if (m == Msg::None) m = read_subtrees(first_member(root, "subtrees"), opts);
    if (m == Msg::None) m = read_budget(first_member(root, "budget"), &opts->budget);
    return m;
}

Msg parse_remove_request(const char *json, ed_strlist *files, ed_strlist *dirs, RemoveExtras *extras) {
    ed_strlist_init(files);
    ed_strlist_init(dirs);
    LinkLists *links = &extras->links;
    if (!json) return Msg::NullRequestJson;
    bool no_memory = false;
    ed::JsonDoc doc = read_strict(json, &no_memory);
    if (!doc) return no_memory ? Msg::OutOfMemory : Msg::InvalidRequestJson;
    yyjson_val *root = yyjson_doc_get_root(doc.get());
    if (!root || !yyjson_is_obj(root)) return Msg::RequestMustBeObject;
    Msg m = read_path_member(first_member(root, "files"), Msg::FilesNotStrings, files);
    if (m == Msg::None) m = read_path_member(first_member(root, "dirs"), Msg::DirsNotStrings, dirs);
    if (m == Msg::None) m = read_link_member(first_member(root, "links"), links);
    if (m == Msg::None) m = read_junk_member(first_member(root, "junk_files"), &extras->junk);
    if (m != Msg::None) {
        ed_strlist_free(files);
        ed_strlist_free(dirs);
        ed_strlist_free(links->paths.get());
        ed_strlist_free(links->targets.get());
        ed_strlist_free(extras->junk.paths.get());
    }
    return m;
}

}  // namespace ed
