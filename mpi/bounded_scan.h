// One rank's side of the walk: bounded calls of the library's scan on
// subtrees of a root, and what they found, kept until the walk is over.
#ifndef EDCLEAN_MPI_BOUNDED_SCAN_H
#define EDCLEAN_MPI_BOUNDED_SCAN_H

#include <cstdint>
#include <string>
#include <vector>

#include "base.h"
#include "path_list.h"

namespace edmpi {

// A directory to scan: a root (its index in the run's roots) and its path
// below that root ("" for the root itself).
struct Subtree {
    uint32_t root = 0;
    std::string rel;
};

// What one rank's calls found. The lists are those of the library's
// documents; the frontier records what emptiness across calls waits on:
// the directories a call found undecided, those it deferred inside them,
// and the subtrees a call was given that it found empty.
struct Found {
    PathList empty_dirs, zero_files, unreadable_dirs;
    long long scanned_dirs = 0, skipped_entries = 0;
    std::vector<long long> excluded;  // per pattern
    bool excluded_known = true;       // every document had the counts
    PathList undecided, deferred, subtrees_empty;
};

class BoundedScan {
public:
    // options: the options object of the program's scan (scan_options).
    BoundedScan(cli::Paths roots, std::string options);

    // Scans the subtrees, all of one root, entering at most budget
    // directories; adds what the call found to *found and what it deferred
    // to *next. False with the library's message in *error when it refused.
    bool scan(const std::vector<Subtree> &batch, long budget, Found *found, std::vector<Subtree> *next,
              std::string *error) const;

    const cli::Paths &roots() const { return roots_; }

private:
    cli::Paths roots_;
    std::string options_;  // without its closing brace
};

}  // namespace edmpi

#endif
