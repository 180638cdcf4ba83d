// Emptiness across calls and ranks. A call lists a directory it entered as
// empty, as undecided (empty but for subdirectories it deferred or found
// undecided), or not at all (not empty). The undecided ones are settled
// once the walk is over, bottom-up, whichever rank scanned what: a
// directory is empty when everything it waits on was found empty. A
// deferred directory that could not be read, or that turned out not to be
// empty, therefore keeps every directory above it from counting as empty.
#ifndef EDCLEAN_MPI_FRONTIER_H
#define EDCLEAN_MPI_FRONTIER_H

#include "bounded_scan.h"

namespace edmpi {

// A collective call: gathers every rank's frontier at rank 0 and returns
// there the undecided directories that turned out empty (nothing on the
// other ranks). The frontier lists of *mine are released.
PathList settle_undecided(Found *mine);

// A collective call: rank 0's list, on every rank.
PathList broadcast_list(const PathList &at_root);

}  // namespace edmpi

#endif
