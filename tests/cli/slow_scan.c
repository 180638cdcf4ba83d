/* Preloaded into the edclean program by the progress test: every scan and
 * removal takes a second longer, so that the spinner has time to show
 * however fast the machine is.
 *
 * With EDCLEAN_SLOW_HOLD_SCAN=N in the environment the program's N-th scan
 * (counting from 1) is held instead, until a signal comes to the thread or
 * 30 seconds pass, so that a test's Ctrl-C lands in that scan however late
 * a crowded machine lets it come; with EDCLEAN_SLOW_HOLD_MARK=PATH as well,
 * the file PATH is made when the hold begins. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static void pause_a_second(void) {
    struct timespec t = {1, 0};
    while (nanosleep(&t, &t) != 0) {
    }
}

/* True when this scan is the one to hold. */
static int hold_this_scan(void) {
    static int scans;
    const char *n = getenv("EDCLEAN_SLOW_HOLD_SCAN");
    return ++scans == (n ? atoi(n) : 0);
}

static void hold_until_a_signal(void) {
    const char *mark = getenv("EDCLEAN_SLOW_HOLD_MARK");
    if (mark) {
        int fd = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) close(fd);
    }
    struct timespec t = {30, 0};
    nanosleep(&t, NULL); /* a signal's handler ends it early */
}

char *edclean_scan(const char *dirs_json, const char *options_json) {
    char *(*real)(const char *, const char *) = (char *(*)(const char *, const char *))dlsym(RTLD_NEXT, "edclean_scan");
    if (hold_this_scan())
        hold_until_a_signal();
    else
        pause_a_second();
    return real(dirs_json, options_json);
}

int edclean_delete_dirs(const char *dirs_json) {
    int (*real)(const char *) = (int (*)(const char *))dlsym(RTLD_NEXT, "edclean_delete_dirs");
    pause_a_second();
    return real(dirs_json);
}

char *edclean_remove(const char *request_json) {
    char *(*real)(const char *) = (char *(*)(const char *))dlsym(RTLD_NEXT, "edclean_remove");
    /* Directories only, as for edclean_delete_dirs above. */
    if (strstr(request_json, "\"dirs\"")) pause_a_second();
    return real(request_json);
}
