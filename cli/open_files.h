// The open-file limit the program runs under: raised at start toward the
// hard limit, so that an ordinary login's 1024 descriptors do not bound a
// clean, and given back to every program started from it.
#ifndef EDCLEAN_CLI_OPEN_FILES_H
#define EDCLEAN_CLI_OPEN_FILES_H

#include <sys/resource.h>

namespace cli {

// The soft limit is never raised past this many descriptors.
constexpr rlim_t kMostOpenFiles = 65536;

// Raises the soft RLIMIT_NOFILE to the hard limit, at most kMostOpenFiles,
// never lowering it, and makes a child that fork() creates put the limit
// it was started with back at once, before it can run another program
// (pthread_atfork; posix_spawn, system and popen do not run such handlers,
// so a caller of those puts it back itself with put_back_open_files()).
// Once per process, before other threads start. A limit that cannot be
// raised is left as it is: the removal's descriptor budget
// (clean/descriptor_budget.h) is sized from whatever limit there is.
void raise_open_files();

// Puts back the soft limit the program was started with; nothing when
// raise_open_files was not called. Async-signal-safe.
void put_back_open_files();

}  // namespace cli

#endif
