// Removing one listed entry through the library, and the outcome in words.
#ifndef EDCLEAN_CLI_REMOVAL_H
#define EDCLEAN_CLI_REMOVAL_H

#include <string>

#include "base.h"

namespace cli {

struct Outcome {
    bool removed = false;
    std::string reason;   // when kept: why, in plain words
    std::string code;     // when kept: a stable snake_case name of why
    std::string message;  // when kept: the library's message, or the reason
};

// Asks the library to remove this one entry, which it checks again first
// (edclean_remove with one path, so that every entry has its own outcome).
Outcome remove_entry(const std::string &path, Kind kind);

// The order in which the library removes directories: deepest first, equal
// depths in descending byte order, so that a directory comes after every
// listed directory inside it.
void sort_for_removal(Paths *dirs);

}  // namespace cli

#endif
