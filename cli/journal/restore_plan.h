// Which entries of a journal a restore deals with, and in which order.
#ifndef EDCLEAN_CLI_RESTORE_PLAN_H
#define EDCLEAN_CLI_RESTORE_PLAN_H

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "journal/reader.h"

namespace cli {

struct Plan {
    // Outer entries before inner ones: every entry the run did not keep,
    // and the kept files it knows the inode of (a file the library could not
    // move back stays under its aside name).
    std::vector<const JournalEntry *> todo;
    // Directories with an entry removed from them that this restore leaves
    // out: their times from before the run would be wrong.
    std::set<std::string> partial;
    // Paths asked for under which the run removed nothing.
    std::vector<std::string> unmatched;
    // Only files under an aside name are renamed back; nothing is made.
    bool asides_only = false;
};

// The plan for the whole journal (paths empty), or for the entries at or
// below the given absolute paths and the directories of the journal that
// hold them.
Plan plan_restore(const JournalFile &j, const std::vector<std::string> &paths);

}  // namespace cli

#endif
