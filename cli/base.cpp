#include "base.h"

#include <cstdio>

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

}  // namespace cli
