// The injection build only: every allocation of the policy library through
// operator new, and yyjson's through json_alc(), asks the core's failure
// counter (edclean_fi_take), so that one sweep fails the allocations of both
// libraries in turn. Hidden, these operators serve this library alone.
#include <yyjson.h>

#include <cstdlib>
#include <new>

#include "protect/json_alloc.h"

// Weak: a stand-in for the core without the hook (the Python tests' probe)
// fails nothing.
extern "C" __attribute__((weak)) int edclean_fi_take(void);

namespace {

bool must_fail() { return edclean_fi_take && edclean_fi_take(); }
void *take(size_t n) { return must_fail() ? nullptr : std::malloc(n ? n : 1); }
void *fi_malloc(void *, size_t n) { return take(n); }
void *fi_realloc(void *, void *p, size_t, size_t n) { return must_fail() ? nullptr : std::realloc(p, n); }
void fi_free(void *, void *p) { std::free(p); }
const yyjson_alc kJsonAlc = {fi_malloc, fi_realloc, fi_free, nullptr};

}  // namespace

void *operator new(size_t n) {
    if (void *p = take(n)) return p;
    throw std::bad_alloc();
}
void *operator new[](size_t n) { return operator new(n); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }

namespace edp {
const yyjson_alc *json_alc() { return &kJsonAlc; }
}  // namespace edp
