// The program's own filters across ranks: --older-than, --max-depth and the
// exclusion patterns the program matches itself (cli/scan/narrowing.h),
// applied to lists spread over the ranks with the program's own Narrowing.
//
// What one rank holds of a listed tree is whole but for the directories
// settled across ranks (frontier.h), which lie above every other rank's
// part. A kept entry holds back the directories above it, so such a
// directory stays listed only when no rank's view holds it back: each rank
// narrows its lists together with every settled directory, and a settled
// directory survives when it survives on every rank. The depth rule only
// looks down from a listed directory, so a second pass with the surviving
// settled directories gives every rank its final lists.
#ifndef EDCLEAN_MPI_NARROW_H
#define EDCLEAN_MPI_NARROW_H

#include <vector>

#include "bounded_scan.h"
#include "scan/choices.h"
#include "scan/roots.h"

namespace edmpi {

// A collective call. *settled is rank 0's list of settled directories
// (empty elsewhere), narrowed in place; excluded: the run's per-pattern
// counts, for the warnings of rank 0.
void narrow_lists(const cli::ScanChoices &asked, const cli::Roots &roots, const std::vector<long long> &excluded,
                  Found *found, PathList *settled);

// True when the choices ask for a filter narrow_lists applies.
bool narrowing_asked(const cli::ScanChoices &asked, const cli::Roots &roots);

}  // namespace edmpi

#endif
