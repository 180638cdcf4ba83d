// What every part of the program shares: the list of paths, the two kinds
// of entry, the exit statuses, the clock as the journal and the filters
// read it, the CPUs the program may use, and the one way a message reaches
// standard error ("edclean: " and the message on a line of its own).
//
// Failures, one convention throughout: a function that can fail returns
// bool or std::optional (nullptr for an owner) and, when it fails, puts the
// reason in *error, in words for the person running edclean and without the
// "edclean: " prefix; only fail() and warn() add that, where the caller
// decides to print it. A command's helper that prints the reason itself
// says so ("nullopt after the reason was printed"). A call that refuses
// several things at once puts one reason per element into Paths *errors. A
// parameter that names an offending input rather than a reason is named for
// what it holds (*unwritable). The one failure kept as state is the
// journal's broken(), which every removal worker must see (journal/journal.h
// says why).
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

// A time as the journal and the age filter hold it: nanoseconds since the
// epoch.
int64_t nanoseconds(const struct timespec &t);

// The present, as nanoseconds since the epoch (CLOCK_REALTIME).
int64_t now_ns();

// The CPUs this process may run on (at least 1).
unsigned usable_cpus();

}  // namespace cli

#endif
