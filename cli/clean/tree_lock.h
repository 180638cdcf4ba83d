// Keeps two cleans off one tree, so that the undo of a tree is never split
// between two runs' journals: a clean holds, for its whole run, an
// exclusive flock on each DIR it works on and a shared one on every
// directory above it. Two runs conflict exactly when one's DIR is, or lies
// inside or above, the other's. The locks are taken on descriptors opened
// O_CLOEXEC, so a program the clean starts does not hold them and a crash
// releases them.
#ifndef EDCLEAN_CLI_TREE_LOCK_H
#define EDCLEAN_CLI_TREE_LOCK_H

#include <optional>
#include <string>
#include <vector>

#include "base.h"
#include "common/fd.h"

namespace cli {

class TreeLock {
public:
    // Locks the directories for `roots` (canonical) in byte order of their
    // paths, the same order for every run, so that runs that wait never
    // wait for each other in a circle. A directory another run holds:
    // with `wait`, says so on standard error once and waits for it;
    // otherwise nullopt, with *error "another clean is running on this
    // tree (pid N)" and the DIR (N the holder /proc/locks names; left out
    // when it names none). A directory that cannot be opened, or whose
    // file system refuses flock, is warned about and left unlocked.
    static std::optional<TreeLock> take(const Paths &roots, bool wait, std::string *error);

private:
    std::vector<ed::Fd> held_;
};

}  // namespace cli

#endif
