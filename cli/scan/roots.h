// The DIRs of the command line, checked and turned into the roots the
// library scans. The program refuses a DIR in plain words before the library
// sees it, so that a person learns which one was wrong and why.
#ifndef EDCLEAN_CLI_ROOTS_H
#define EDCLEAN_CLI_ROOTS_H

#include <string>
#include <vector>

#include "base.h"

namespace cli {

struct Roots {
    Paths scan;                  // canonical, each once, none inside another
    Paths named;                 // every DIR as resolved, also one inside another
    Paths homes;                 // the canonical home directories the home rule covers
    bool home_expanded = false;  // a DIR was home: scan holds its subdirectories
};

// Resolves each DIR ("." and ".." included) and checks it. On success fills
// *roots and writes a note on standard error for a home directory given as
// a DIR. On failure returns false with one line per refused DIR in *errors
// ("cannot scan DIR: it does not exist"). Subdirectories of home whose
// names match one of the patterns without a '/' are left out.
bool resolve_roots(const Paths &typed, bool hidden, bool enter_remote, const Paths &patterns, Roots *roots,
                   Paths *errors);

// The deepest scanned root at or above path, or nullptr for none.
const std::string *root_holding(const std::string &path, const Roots &roots);

// The named directory a scanned path is measured from: home for the
// subdirectories of an expanded home, else the root that holds it ("" for
// none).
std::string base_of(const std::string &path, const Roots &roots);

}  // namespace cli

#endif
