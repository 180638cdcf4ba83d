// What the policy costs on top of the walk it asks for.
//
//   edclean_bench_protect_cost ROUNDS ROOT...
//
// Alternates, ROUNDS times after one warm-up each, the first of each pair
// alternating: A, the core's edclean_scan with the very request the policy
// sends it (its name rules before no patterns of the host's, hidden entries
// included, "report_skipped"), so that the walk is held equal; and B, a run
// of the policy (open, edclean_protect_scan, close) asked for the same scan.
// Prints the median and fastest wall and processor times of each, the
// entries B left alone, and B/A.
#include <time.h>
#include <yyjson.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "edclean.h"
#include "edclean_protect.h"
#include "protect/name_rules.h"

namespace {

struct Times {
    std::vector<double> ms, cpu_ms;
};

double cpu_now_ms() {
    struct timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

template <typename Call>
void time_one(Times *t, bool keep, Call call) {
    double c0 = cpu_now_ms();
    auto t0 = std::chrono::steady_clock::now();
    call();
    auto t1 = std::chrono::steady_clock::now();
    double c1 = cpu_now_ms();
    if (keep) {
        t->ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        t->cpu_ms.push_back(c1 - c0);
    }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double fastest(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }

// The core's options as the policy writes them for {"include_hidden":true}.
std::string core_options() {
    std::string s = "{\"include_hidden\":true,\"exclude\":[";
    bool first = true;
    for (const auto *list : {&edp::default_excludes(), &edp::standing_excludes()}) {
        for (const edp::DefaultExclude &d : *list) {
            s += std::string(first ? "" : ",") + "\"" + d.pattern + "\"";
            first = false;
        }
    }
    return s + "],\"report_skipped\":true}";
}

size_t protected_count(const char *doc) {
    yyjson_doc *d = yyjson_read(doc, std::strlen(doc), 0);
    size_t n = yyjson_arr_size(yyjson_obj_get(yyjson_doc_get_root(d), "protected"));
    yyjson_doc_free(d);
    return n;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3 || std::atoi(argv[1]) < 1) {
        std::fprintf(stderr, "usage: %s ROUNDS ROOT...\n", argv[0]);
        return 2;
    }
    // The benchmark trees have plain ASCII names: no escaping needed.
    std::string roots = "[";
    for (int i = 2; i < argc; i++) roots += std::string(i > 2 ? "," : "") + "\"" + argv[i] + "\"";
    roots += "]";
    const std::string core = core_options();
    const int rounds = std::atoi(argv[1]);
    Times a, b;
    size_t kept = 0;
    bool refused = false;
    auto plain = [&] {
        char *doc = edclean_scan(roots.c_str(), core.c_str());
        refused = refused || !doc;
        edclean_free_string(doc);
    };
    auto protect = [&] {
        edclean_protect *p = edclean_protect_open(nullptr);
        char *doc = p ? edclean_protect_scan(p, roots.c_str(), "{\"include_hidden\":true}") : nullptr;
        refused = refused || !doc;
        if (doc) kept = protected_count(doc);
        edclean_protect_free_string(doc);
        edclean_protect_close(p);
    };
    for (int r = -1; r < rounds; r++) {
        if (r & 1) {
            time_one(&b, r >= 0, protect);
            time_one(&a, r >= 0, plain);
        } else {
            time_one(&a, r >= 0, plain);
            time_one(&b, r >= 0, protect);
        }
        if (refused) {
            std::fprintf(stderr, "scan refused: %s %s\n", edclean_last_error(), edclean_protect_last_error());
            return 1;
        }
    }
    std::printf(
        "A core scan, walk as the policy asks: wall median %.1f ms, fastest %.1f ms; processor median %.1f ms\n",
        median(a.ms), fastest(a.ms), median(a.cpu_ms));
    std::printf(
        "B policy run (open, scan, close):    wall median %.1f ms, fastest %.1f ms; processor median %.1f ms; "
        "%zu entries left alone\n",
        median(b.ms), fastest(b.ms), median(b.cpu_ms), kept);
    std::printf("B/A over %d rounds: wall median %.3f, fastest %.3f; processor median %.3f\n", rounds,
                median(b.ms) / median(a.ms), fastest(b.ms) / fastest(a.ms), median(b.cpu_ms) / median(a.cpu_ms));
    return 0;
}
