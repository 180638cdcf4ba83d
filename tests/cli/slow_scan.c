/* Preloaded into the edclean program by the progress test: every scan and
 * removal takes a second longer, so that the spinner has time to show
 * however fast the machine is. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <string.h>
#include <time.h>

static void pause_a_second(void) {
    struct timespec t = {1, 0};
    while (nanosleep(&t, &t) != 0) {
    }
}

char *edclean_scan(const char *dirs_json, const char *options_json) {
    char *(*real)(const char *, const char *) = (char *(*)(const char *, const char *))dlsym(RTLD_NEXT, "edclean_scan");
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
