// Removing listed entries through the library's batch call, and each
// outcome in words.
#ifndef EDCLEAN_CLI_REMOVAL_H
#define EDCLEAN_CLI_REMOVAL_H

#include <cstdint>
#include <string>
#include <vector>

#include "base.h"
#include "edclean_protect.h"

namespace cli {

struct Outcome {
    bool removed = false;
    std::string reason;         // when kept: why, in plain words
    std::string code;           // when kept: a stable snake_case name of why
    std::string message;        // when kept: the library's message, or the reason
    uint64_t dev = 0, ino = 0;  // when removed: what the library removed
};

// Asks the policy's run to remove the files and then the directories, each
// judged by the policy and checked by the library again first, in one
// edclean_protect_remove call. One outcome per path, files first, each list
// in its own order; every outcome says kept when the request is refused as
// a whole, or a path is not UTF-8 (the removal's batches check each path
// before). std::bad_alloc when memory ran out before the call, or after it
// before its answer was read: then what the call removed is not known.
std::vector<Outcome> remove_listed(edclean_protect *policy, const Paths &files, const Paths &dirs);

}  // namespace cli

#endif
