// The commands. Each returns the program's exit status.
#ifndef EDCLEAN_CLI_COMMANDS_H
#define EDCLEAN_CLI_COMMANDS_H

#include "args.h"

namespace cli {

enum Exit { exit_ok = 0, exit_failed = 1, exit_usage = 2 };

int run_scan(const Args &args);
int run_clean(const Args &args);

}  // namespace cli

#endif
