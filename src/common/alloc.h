// Every allocation the library makes goes through mem_alloc, mem_realloc or
// mem_map below (yyjson's through json_alc), so that a test build can make
// the k-th one fail. Memory handed to callers must be releasable with free(),
// so mem_alloc and mem_realloc are thin layers over malloc, released with
// mem_free; mem_map's scratch memory is released with mem_unmap.
#ifndef EDCLEAN_COMMON_ALLOC_H
#define EDCLEAN_COMMON_ALLOC_H

#include <cstddef>
#include <cstdlib>

struct yyjson_alc;

namespace ed {

#if defined(EDCLEAN_FAULT_INJECTION)
void *mem_alloc(size_t n);
void *mem_realloc(void *p, size_t n);
// The allocator yyjson must use in this build, so that its allocations count.
const yyjson_alc *json_alc();
#else
inline void *mem_alloc(size_t n) { return std::malloc(n); }
inline void *mem_realloc(void *p, size_t n) { return std::realloc(p, n); }
// NULL selects yyjson's default allocator (malloc, realloc, free).
inline const yyjson_alc *json_alc() { return nullptr; }
#endif

inline void mem_free(void *p) { std::free(p); }

// Grows the array data of cap elements (allocated with mem_alloc or
// mem_realloc) for at least one more: to `first` elements when it has none,
// else to twice cap, never beyond max. false (array unchanged) when it is at
// max or memory runs out.
template <class T, class N>
bool grow_doubling(T *&data, N &cap, N first, N max) {
    if (cap >= max) return false;
    N want = cap == 0 ? first : cap > max / 2 ? max : cap * 2;
    void *p = mem_realloc(data, sizeof(T) * static_cast<size_t>(want));
    if (!p) return false;
    data = static_cast<T *>(p);
    cap = want;
    return true;
}

// Large scratch memory that never reaches a caller, straight from the
// kernel: freeing it returns it at once and leaves malloc's tuning alone
// (freeing a large malloc'd block raises glibc's mmap threshold for the rest
// of the process, which then keeps later large blocks resident). Zero-filled.
void *mem_map(size_t n);
void mem_unmap(void *p, size_t n);

}  // namespace ed

#endif
