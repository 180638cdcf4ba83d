// Reading the JSON the policy is given and the core returns: flags by the
// core's rule and arrays of strings. yyjson_obj_get finds the first member
// of a name, as the requests promise.
#ifndef EDCLEAN_PROTECT_JSON_READ_H
#define EDCLEAN_PROTECT_JSON_READ_H

#include <yyjson.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "protect/json_alloc.h"
#include "protect/paths.h"

namespace edp {

// The text read as strict JSON up to its first NUL; nullptr when it is not
// JSON. Throws std::bad_alloc when the memory to read it runs out, so that
// a text too big to read never passes for one that is no request.
inline yyjson_doc *read_json(const char *text) {
    yyjson_read_err err;
    yyjson_doc *d = yyjson_read_opts(const_cast<char *>(text), std::strlen(text), 0, json_alc(), &err);
    if (!d && err.code == YYJSON_READ_ERROR_MEMORY_ALLOCATION) throw std::bad_alloc();
    return d;
}

// The text yyjson wrote, as a string, released however the copy ends.
// Throws std::bad_alloc when there is no text (yyjson ran out of memory)
// or no memory for the copy.
inline std::string written_text(char *s) {
    std::unique_ptr<char, void (*)(void *)> hold(s, std::free);
    if (!s) throw std::bad_alloc();
    return std::string(s);
}

// A flag as the core reads one: true, false or an integer (non-zero in its
// low 32 bits is true); any other value, or none, leaves the default.
inline bool flag_value(yyjson_val *v, bool dflt) {
    if (yyjson_is_bool(v)) return yyjson_get_bool(v);
    if (yyjson_is_int(v)) return static_cast<uint32_t>(yyjson_get_uint(v)) != 0;
    return dflt;
}

// The strings of an array, bytes as they are (an escaped NUL included);
// nullopt when it is not an array of strings.
inline std::optional<Paths> string_array(yyjson_val *arr) {
    if (!yyjson_is_arr(arr)) return std::nullopt;
    Paths out;
    size_t i, n;
    yyjson_val *v;
    yyjson_arr_foreach(arr, i, n, v) {
        if (!yyjson_is_str(v)) return std::nullopt;
        out.emplace_back(yyjson_get_str(v), yyjson_get_len(v));
    }
    return out;
}

}  // namespace edp

#endif
