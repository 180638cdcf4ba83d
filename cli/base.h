// What every part of the program shares: the list of paths, the two kinds
// of entry, the exit statuses, and the one way a message reaches standard
// error ("edclean: " and the message on a line of its own).
#ifndef EDCLEAN_CLI_BASE_H
#define EDCLEAN_CLI_BASE_H

#include <string>
#include <vector>

namespace cli {

using Paths = std::vector<std::string>;

enum class Kind { dir, file };

// The program's exit statuses; a stop signal ends it with 128 plus the
// signal (see ui/interrupt.h).
enum Exit { exit_ok = 0, exit_failed = 1, exit_usage = 2 };

// Prints "edclean: MESSAGE" on standard error; returns exit_failed.
int fail(const std::string &message);

// Prints "edclean: MESSAGE" on standard error, for what does not end the
// command by itself.
void warn(const std::string &message);

}  // namespace cli

#endif
