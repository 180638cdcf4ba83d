// edclean restore: puts back what a clean removed, from its journal.
#ifndef EDCLEAN_CLI_RESTORE_H
#define EDCLEAN_CLI_RESTORE_H

#include <string>

namespace cli {

// Restores the journal named by `journal` (a path, or with no '/' the name
// of a journal in the journal directory; empty: the most recent one there).
// Recreates every entry the clean removed, outer directories first, with
// its mode, times and, where permitted, owner and user.* attributes, and
// never replaces anything that exists. Returns the exit status: 1 when an
// entry could not be restored (each is reported on standard error).
int run_restore(const std::string &journal);

// Lists the journals in the journal directory, oldest first, with their
// date, counts and roots.
int run_restore_list();

}  // namespace cli

#endif
