#include "base.h"

#include <sched.h>

#include <cstdio>
#include <thread>

namespace cli {

int fail(const std::string &message) {
    warn(message);
    return exit_failed;
}

void warn(const std::string &message) { std::fprintf(stderr, "edclean: %s\n", message.c_str()); }

int64_t nanoseconds(const struct timespec &t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

int64_t now_ns() {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

unsigned usable_cpus() {
    unsigned n = 0;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) n = static_cast<unsigned>(CPU_COUNT(&set));
    if (n == 0) n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

}  // namespace cli
