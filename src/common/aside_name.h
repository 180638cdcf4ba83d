// The name under which a deletion moves a zero-byte file aside in its own
// directory for the instant before its removal: ".edclean-" and 16
// lowercase hexadecimal digits. Written by the library's deletions and
// recognised by the edclean program, which gives back the names of files a
// stopped run left so. Header-only, allocation-free.
#ifndef EDCLEAN_COMMON_ASIDE_NAME_H
#define EDCLEAN_COMMON_ASIDE_NAME_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ed {

constexpr char kAsidePrefix[] = ".edclean-";
constexpr size_t kAsidePrefixLen = sizeof kAsidePrefix - 1;
constexpr size_t kAsideDigits = 16;
constexpr size_t kAsideNameLen = kAsidePrefixLen + kAsideDigits;  // the NUL not counted

// Writes the aside name of the number z, its digits from the most
// significant, into out (kAsideNameLen + 1 bytes).
inline void write_aside_name(uint64_t z, char *out) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::memcpy(out, kAsidePrefix, kAsidePrefixLen);
    for (size_t i = 0; i < kAsideDigits; i++) out[kAsidePrefixLen + i] = kHex[(z >> (60 - 4 * i)) & 0xf];
    out[kAsideNameLen] = '\0';
}

// True when the name (len bytes) is an aside name.
inline bool is_aside_name(const char *name, size_t len) {
    if (len != kAsideNameLen || std::memcmp(name, kAsidePrefix, kAsidePrefixLen) != 0) return false;
    for (size_t i = kAsidePrefixLen; i < len; i++) {
        char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace ed

#endif
