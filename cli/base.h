// What every part of the program shares: the list of paths, the two kinds
// of entry, the exit statuses, a path's parent, the clock as the journal
// and the filters read it, and the one way a message reaches standard error
// ("edclean: " and the message on a line of its own).
//
// Failures: a function that can fail returns bool or std::optional and,
// when it fails, puts the reason in *error: a sentence in words for the
// person running edclean, without the "edclean: " prefix, which only
// fail() and warn() add when the caller decides to print it. Where one call
// can refuse several things, the reasons go one per line into a Paths named
// *errors; a parameter that names an offending value rather than a reason
// (an input that cannot be written, say) is named for what it holds.
#ifndef EDCLEAN_CLI_BASE_H
#define EDCLEAN_CLI_BASE_H

#include <cstdint>
#include <ctime>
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

// The directory that holds path (textually), "/" for a top-level entry,
// "." for a name without '/'.
std::string parent_of(const std::string &path);

// A time as the journal and the age filter hold it: nanoseconds since the
// epoch.
int64_t nanoseconds(const struct timespec &t);

// The present, as nanoseconds since the epoch (CLOCK_REALTIME).
int64_t now_ns();

}  // namespace cli

#endif
