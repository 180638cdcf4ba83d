#include "open_files.h"

#include <pthread.h>

namespace cli {

namespace {

struct rlimit g_started_with;
bool g_raised = false;

}  // namespace

void put_back_open_files() {
    if (g_raised) setrlimit(RLIMIT_NOFILE, &g_started_with);
}

void raise_open_files() {
    if (g_raised || getrlimit(RLIMIT_NOFILE, &g_started_with) != 0) return;
    struct rlimit raised = g_started_with;
    rlim_t want =
        raised.rlim_max == RLIM_INFINITY || raised.rlim_max > kMostOpenFiles ? kMostOpenFiles : raised.rlim_max;
    if (raised.rlim_cur != RLIM_INFINITY && raised.rlim_cur >= want) return;
    raised.rlim_cur = want;
    if (setrlimit(RLIMIT_NOFILE, &raised) != 0) return;
    g_raised = true;
    pthread_atfork(nullptr, nullptr, put_back_open_files);
}

}  // namespace cli
