// The journals in the journal directory: which one a restore reads, and
// restore's --list and --prune.
#ifndef EDCLEAN_CLI_JOURNALS_H
#define EDCLEAN_CLI_JOURNALS_H

#include <optional>
#include <string>

#include "journal/reader.h"

namespace cli {

// The journal named by arg (a path, or with no '/' a name in the journal
// directory; empty: the most recent one there that removed something, or
// may have); nullopt after saying on standard error why there is none.
std::optional<JournalFile> pick_journal(const std::string &arg);

// Prints one line per journal, oldest first: its name, when its run
// started, how many entries it removed (and had in hand when it stopped),
// and its first root with the number of others.
int run_restore_list();

// Deletes the journals of runs that started more than age (as parse_age
// reads it) ago, and says how many went and how many are left. What is not
// one of this user's journals is left alone.
int run_restore_prune(const std::string &age);

}  // namespace cli

#endif
