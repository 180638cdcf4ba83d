/* Preloaded into the edclean program by the journal's tests: from the
 * fdatasync call numbered EDCLEAN_TEST_FAIL_SYNC_AT on (1 is the first),
 * every fdatasync fails with EIO, as on a disk that has gone bad. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdatomic.h>
#include <stdlib.h>

static atomic_int calls;

int fdatasync(int fd) {
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    const char *at = getenv("EDCLEAN_TEST_FAIL_SYNC_AT");
    int n = atomic_fetch_add(&calls, 1) + 1;
    if (at && n >= atoi(at)) {
        errno = EIO;
        return -1;
    }
    return real(fd);
}
