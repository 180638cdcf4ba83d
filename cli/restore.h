// edclean restore: puts back what a clean removed, from its journal.
#ifndef EDCLEAN_CLI_RESTORE_H
#define EDCLEAN_CLI_RESTORE_H

#include "args.h"

namespace cli {

// Runs the restore command: --list and --prune (see journals.h), or a
// restore of the journal args.journal names (a path, or with no '/' the
// name of a journal in the journal directory; empty: the most recent one
// there that removed something), of all of it or of args.restore_paths.
// Recreates every entry the clean removed, outer directories first, with its
// mode, times and, where permitted, owner, user.* attributes, ACLs and
// flags; moves back a file a killed run left under an aside name; and never
// replaces anything that exists. Returns the exit status: 1 when an entry
// could not be restored (each is reported on standard error).
int run_restore(const Args &args);

}  // namespace cli

#endif
