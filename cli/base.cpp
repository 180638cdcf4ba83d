/*
 * Prints prefixed messages on standard error; fail also supplies the failing exit status.
 */
#include "base.h"

#include <cstdio>

namespace cli {

int fail(const std::string &message) {
    warn(message);
    return exit_failed;
}

void warn(const std::string &message) { std::fprintf(stderr, "edclean: %s\n", message.c_str()); }

}  // namespace cli
