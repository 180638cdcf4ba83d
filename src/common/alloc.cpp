#include "common/alloc.h"

#include <sys/mman.h>

namespace ed {

#if !defined(EDCLEAN_FAULT_INJECTION)
void *mem_map(size_t n) {
    void *p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}
#endif

void mem_unmap(void *p, size_t n) {
    if (p) munmap(p, n);
}

}  // namespace ed

#if defined(EDCLEAN_FAULT_INJECTION)
#include <yyjson.h>

#include <atomic>

// Test hook, reached with dlsym/extern "C" from the fault-injection tests:
// edclean_fi_arm(k) makes the k-th allocation from now fail, and with -k the
// k-th and every one after it (0 disarms);
// edclean_fi_calls() tells how many allocations were attempted since arming;
// edclean_fi_failed() tells whether the armed failure has happened;
// edclean_fi_take() counts one allocation of a library built above this one
// (the policy library's) and tells whether it must fail, so that one sweep
// covers both.
namespace {
std::atomic<long> g_fail_at{0};
std::atomic<bool> g_persistent{false};
std::atomic<long> g_calls{0};
std::atomic<bool> g_failed{false};

bool should_fail() {
    long n = ++g_calls;
    long k = g_fail_at.load();
    if (k > 0 && (n == k || (g_persistent && n > k))) {
        g_failed = true;
        return true;
    }
    return false;
}

void *fi_malloc(void *, size_t n) { return ed::mem_alloc(n); }
void *fi_realloc(void *, void *p, size_t, size_t n) { return ed::mem_realloc(p, n); }
void fi_free(void *, void *p) { ed::mem_free(p); }
const yyjson_alc g_json_alc = {fi_malloc, fi_realloc, fi_free, nullptr};
}  // namespace

extern "C" __attribute__((visibility("default"))) void edclean_fi_arm(long k) {
    g_calls = 0;
    g_failed = false;
    g_persistent = k < 0;
    g_fail_at = k < 0 ? -k : k;
}
extern "C" __attribute__((visibility("default"))) long edclean_fi_calls(void) { return g_calls; }
extern "C" __attribute__((visibility("default"))) int edclean_fi_failed(void) { return g_failed ? 1 : 0; }
extern "C" __attribute__((visibility("default"))) int edclean_fi_take(void) { return should_fail() ? 1 : 0; }

namespace ed {
void *mem_alloc(size_t n) { return should_fail() ? nullptr : std::malloc(n); }
void *mem_realloc(void *p, size_t n) { return should_fail() ? nullptr : std::realloc(p, n); }
void *mem_map(size_t n) {
    if (should_fail()) return nullptr;
    void *p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}
const yyjson_alc *json_alc() { return &g_json_alc; }
}  // namespace ed
#endif
