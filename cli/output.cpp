#include "output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace cli {

namespace {

// The reason of the first failed write seen; 0 when none was, or when the
// stream failed without saying why.
int g_write_errno = 0;
bool g_write_failed = false;

bool note_failure(bool failed, int err) {
    if (failed && !g_write_failed) {
        g_write_failed = true;
        g_write_errno = err;
    }
    return !g_write_failed;
}

}  // namespace

// A write that failed earlier left its reason in errno; when the flush
// has no reason of its own, that value is the one reported (the failure
// itself is never missed, only its reason can be: then none is given).
bool output_written() {
    int before = errno;
    bool failed_before = std::ferror(stdout);
    errno = 0;
    bool failed = std::fflush(stdout) != 0 || std::ferror(stdout);
    return note_failure(failed, errno ? errno : failed_before ? before : 0);
}

int close_stdout(int status) {
    output_written();
    errno = 0;
    note_failure(std::fclose(stdout) != 0, errno);
    if (!g_write_failed) return status;
    if (g_write_errno) {
        std::fprintf(stderr, "edclean: write error: %s\n", std::strerror(g_write_errno));
    } else {
        std::fprintf(stderr, "edclean: write error\n");
    }
    return status == 0 ? 1 : status;
}

}  // namespace cli
