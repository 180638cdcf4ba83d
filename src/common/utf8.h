// Well-formed UTF-8 (RFC 3629): what the result document can carry. No
// overlong forms, no surrogates, nothing above U+10FFFF, the same rule the
// JSON writer applies, so a path that passes is always written.
#ifndef EDCLEAN_COMMON_UTF8_H
#define EDCLEAN_COMMON_UTF8_H

#include <cstddef>

namespace ed {

inline bool utf8_valid(const char *s, size_t n) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
    const unsigned char *end = p + n;
    while (p < end) {
        unsigned c = *p;
        if (c < 0x80) {  // most names are ASCII: one test per byte
            p++;
            continue;
        }
        size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (len == 0 || static_cast<size_t>(end - p) < len) return false;
        for (size_t i = 1; i < len; i++) {
            if ((p[i] & 0xC0) != 0x80) return false;
        }
        if ((c == 0xE0 && p[1] < 0xA0) ||  // overlong
            (c == 0xED && p[1] > 0x9F) ||  // surrogate
            (c == 0xF0 && p[1] < 0x90) ||  // overlong
            (c == 0xF4 && p[1] > 0x8F)) {  // above U+10FFFF
            return false;
        }
        p += len;
    }
    return true;
}

}  // namespace ed

#endif
