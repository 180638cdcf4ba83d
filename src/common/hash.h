// The one string hash of the library (FNV-1a folded to 32 bits), for the
// hash tables that keep per-entry tests O(1).
#ifndef EDCLEAN_COMMON_HASH_H
#define EDCLEAN_COMMON_HASH_H

#include <cstddef>
#include <cstdint>

namespace ed {

inline uint32_t hash_bytes(const char *s, size_t n) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < n; i++) {
        h ^= static_cast<unsigned char>(s[i]);
        h *= 0x100000001b3ull;
    }
    return static_cast<uint32_t>(h ^ (h >> 32));
}

}  // namespace ed

#endif
