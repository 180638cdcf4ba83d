// Two builds of the library scanning the same tree, side by side.
//
//   edclean_bench_scan_pair LIB_A LIB_B ROOT OPTIONS ROUNDS
//
// Loads both libraries (paths to their libedclean.so.1) into one process and
// calls each one's edclean_scan(["ROOT"], OPTIONS) in turn, ROUNDS times
// after one warm-up call each, the first of each pair alternating, so that
// whatever else the machine does falls on both alike. Prints per library the
// median and the fastest call in milliseconds, of the wall clock and of the
// processor time the process used (less disturbed by other processes on a
// busy machine), and the size of its document, then B/A of each. Naming one
// library twice measures the noise itself.
#include <dlfcn.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using ScanFn = char *(*)(const char *, const char *);
using FreeFn = void (*)(char *);

struct Lib {
    ScanFn scan = nullptr;
    FreeFn free_string = nullptr;
    std::vector<double> ms, cpu_ms;
    size_t doc_bytes = 0;
};

bool load(const char *path, Lib *lib) {
    void *h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        std::fprintf(stderr, "%s\n", dlerror());
        return false;
    }
    lib->scan = reinterpret_cast<ScanFn>(dlsym(h, "edclean_scan"));
    lib->free_string = reinterpret_cast<FreeFn>(dlsym(h, "edclean_free_string"));
    return lib->scan && lib->free_string;
}

double cpu_now_ms() {
    struct timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// One timed call; false when the scan is refused.
bool time_one(Lib &lib, const std::string &roots, const char *options, bool keep) {
    double c0 = cpu_now_ms();
    auto t0 = std::chrono::steady_clock::now();
    char *doc = lib.scan(roots.c_str(), options);
    auto t1 = std::chrono::steady_clock::now();
    double c1 = cpu_now_ms();
    if (!doc) return false;
    lib.doc_bytes = std::strlen(doc);
    lib.free_string(doc);
    if (keep) {
        lib.ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        lib.cpu_ms.push_back(c1 - c0);
    }
    return true;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double fastest(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

int main(int argc, char **argv) {
    if (argc != 6 || std::atoi(argv[5]) < 1) {
        std::fprintf(stderr, "usage: %s LIB_A LIB_B ROOT OPTIONS ROUNDS\n", argv[0]);
        return 2;
    }
    Lib libs[2];
    if (!load(argv[1], &libs[0]) || !load(argv[2], &libs[1])) return 1;
    // The benchmark trees have plain ASCII names: no escaping needed.
    const std::string roots = std::string("[\"") + argv[3] + "\"]";
    const int rounds = std::atoi(argv[5]);
    for (int r = -1; r < rounds; r++) {
        for (int k = 0; k < 2; k++) {
            Lib &lib = libs[(r & 1) ? 1 - k : k];
            if (!time_one(lib, roots, argv[4], r >= 0)) {
                std::fprintf(stderr, "scan refused\n");
                return 1;
            }
        }
    }
    for (int i = 0; i < 2; i++) {
        const Lib &l = libs[i];
        std::printf(
            "%c: wall median %.1f ms, fastest %.1f ms; processor median %.1f ms, fastest %.1f ms; "
            "document %zu bytes  (%s)\n",
            'A' + i, median(l.ms), fastest(l.ms), median(l.cpu_ms), fastest(l.cpu_ms), l.doc_bytes, argv[1 + i]);
    }
    const Lib &a = libs[0], &b = libs[1];
    std::printf("B/A over %d rounds: wall median %.3f, fastest %.3f; processor median %.3f, fastest %.3f\n", rounds,
                median(b.ms) / median(a.ms), fastest(b.ms) / fastest(a.ms), median(b.cpu_ms) / median(a.cpu_ms),
                fastest(b.cpu_ms) / fastest(a.cpu_ms));
    return 0;
}
