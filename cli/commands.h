// The commands. Each returns the program's exit status.
#ifndef EDCLEAN_CLI_COMMANDS_H
#define EDCLEAN_CLI_COMMANDS_H

#include "args.h"
#include "base.h"

namespace cli {

int run_scan(const Args &args);
int run_clean(const Args &args);

}  // namespace cli

#endif
