// The user's exclusion patterns (--exclude, --exclude-from) in the forms
// people write them, split into what the library can match itself and what
// the program matches on the findings.
//
// Forms: a pattern without '/' is matched against each entry's name; one
// with '/' against the path relative to the DIR as named (with the home
// directory as a DIR, relative to home, though its subdirectories are the
// roots scanned); a leading "./" is dropped and leaves the pattern anchored
// at the DIR; an absolute pattern is matched against the absolute path, so
// one under a DIR means the same as its path relative to that DIR; a
// trailing '/' matches directories only. The library receives the name
// patterns and the anchored patterns of two components or more when every
// root is a DIR as named; the program matches the rest.
#ifndef EDCLEAN_CLI_PATTERNS_H
#define EDCLEAN_CLI_PATTERNS_H

#include <string>
#include <vector>

#include "base.h"

namespace cli {

struct UserPattern {
    std::string typed;      // as given, for messages
    std::string glob;       // as matched: no "./", no trailing '/'
    bool anchored = false;  // against a path (FNM_PATHNAME), not a name
    bool absolute = false;  // against the absolute path
    bool dirs_only = false;
    bool by_library = false;  // sent to the library, not matched here
};

// Appends the patterns of a file to *out: one a line, blank lines and
// lines that begin with '#' skipped (a pattern that begins with '#' is
// written "\\#..."), a trailing carriage return dropped. False with the
// reason in *error when it cannot be read.
bool read_pattern_file(const char *path, Paths *out, std::string *error);

// The patterns as typed, read into their forms, in order.
std::vector<UserPattern> read_patterns(const Paths &typed, bool home_expanded);

// True when the program's own pattern p matches the entry at path (a
// directory when is_dir) or a directory above it that lies below base.
bool own_match(const UserPattern &p, const std::string &path, bool is_dir, const std::string &base);

// True when something that p matches exists below one of the bases: it may
// have matched (a glob(3) over the tree, so it says nothing about name
// patterns, for which it is always true).
bool may_have_matched(const UserPattern &p, const Paths &bases);

}  // namespace cli

#endif
