// The injection build only: every allocation of the policy library through
// operator new, and yyjson's through json_alc(), asks the core's failure
// counter (edclean_fi_take), so that one sweep fails the allocations of both
// libraries in turn. Hidden, these operators serve this library's own code
// alone; each hands the allocation itself to the process's operators, which
// the C++ runtime's own code (std::getline, say) uses as well, so memory
// allocated on one side and released on the other always pairs up.
#include <dlfcn.h>
#include <yyjson.h>

#include <cstdlib>
#include <new>

#include "protect/json_alloc.h"

// Weak: a stand-in for the core without the hook (the Python tests' probe)
// fails nothing.
extern "C" __attribute__((weak)) int edclean_fi_take(void);

namespace {

bool must_fail() { return edclean_fi_take && edclean_fi_take(); }

template <typename Fn>
Fn global(const char *name) {
    Fn f = reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
    if (!f) std::abort();
    return f;
}

using New = void *(*)(size_t);
using Delete = void (*)(void *);

// The process's operators, looked up once.
struct Operators {
    New one = global<New>("_Znwm"), array = global<New>("_Znam");
    Delete delete_one = global<Delete>("_ZdlPv"), delete_array = global<Delete>("_ZdaPv");
};
const Operators &ops() {
    static const Operators o;
    return o;
}

void *fi_malloc(void *, size_t n) { return must_fail() ? nullptr : std::malloc(n); }
void *fi_realloc(void *, void *p, size_t, size_t n) { return must_fail() ? nullptr : std::realloc(p, n); }
void fi_free(void *, void *p) { std::free(p); }
const yyjson_alc kJsonAlc = {fi_malloc, fi_realloc, fi_free, nullptr};

}  // namespace

void *operator new(size_t n) {
    if (must_fail()) throw std::bad_alloc();
    return ops().one(n);
}
void *operator new[](size_t n) {
    if (must_fail()) throw std::bad_alloc();
    return ops().array(n);
}
void operator delete(void *p) noexcept { ops().delete_one(p); }
void operator delete[](void *p) noexcept { ops().delete_array(p); }
void operator delete(void *p, size_t) noexcept { ops().delete_one(p); }
void operator delete[](void *p, size_t) noexcept { ops().delete_array(p); }

namespace edp {
const yyjson_alc *json_alc() { return &kJsonAlc; }
}  // namespace edp
