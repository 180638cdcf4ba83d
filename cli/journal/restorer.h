// The engine of a restore: puts back what a clean removed, entry by entry,
// as a plan of its journal says.
#ifndef EDCLEAN_CLI_JOURNAL_RESTORER_H
#define EDCLEAN_CLI_JOURNAL_RESTORER_H

#include "journal/reader.h"
#include "journal/restore_plan.h"

namespace cli {

// Recreates every entry of plan, outer directories first, with its mode,
// times and, where permitted, owner, user.* attributes, ACLs and flags;
// moves back a file a killed run left under an aside name; never replaces
// anything that exists; and prints what it did on standard output. Each
// entry that could not be restored is reported on standard error. Returns
// the exit status: exit_failed when an entry could not be restored.
int restore_entries(const JournalFile &j, Plan plan);

// Renames back to its name each file j had in hand when its run stopped
// that lies whole under a ".edclean-" aside name in its parent (found by
// its inode, as restore_entries does), and makes nothing: what a rerun of
// the run does first, so that its scan finds those files under their own
// names. Reports on standard error a file whose name something else took;
// returns the exit status.
int put_back_asides(const JournalFile &j);

}  // namespace cli

#endif
