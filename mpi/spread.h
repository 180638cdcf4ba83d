// The walk spread over the ranks. Rank 0 walks the top levels of each root
// until it holds several subtrees per rank, always going one level further
// while there are too few (so a root holding a single directory, or a
// chain, is gone through), and hands them out on request. The other ranks
// scan their subtrees in bounded calls, deepest first, and answer rank 0
// between calls; rank 0 then only coordinates, so that it answers at once
// (alone, it walks everything). A rank that runs dry tells rank 0, which
// hands it part of its pool; when the pool is empty, rank 0 asks as many
// busy ranks as wait, longest queues first, to give back their oldest
// (shallowest, so largest) half.
//
// Termination: every subtree is at any moment in exactly one of a rank's
// queue, rank 0's pool, or a message to or from rank 0 that rank 0 knows
// of (it sent the work, or asked for a give-back and awaits the answer). A
// rank reports itself idle only with an empty queue and no call running,
// and is busy again only once rank 0 sends it work. So rank 0 ends the walk
// exactly when every other rank is idle, its own queue and pool are empty
// and no give-back is pending: nothing can be in flight then.
#ifndef EDCLEAN_MPI_SPREAD_H
#define EDCLEAN_MPI_SPREAD_H

#include "bounded_scan.h"

namespace edmpi {

struct WalkSettings {
    long budget = 2000;     // directories one call enters
    bool progress = false;  // rank 0: a line on standard error, at most once a second
    int delay_ms = 0;       // a pause after each call (tests: to kill a rank mid-walk)
};

// Runs the walk on every rank (a collective call); returns what this rank
// found. A refused call ends the run: MPI_Abort after the message.
Found spread_walk(const BoundedScan &scan, const WalkSettings &settings);

}  // namespace edmpi

#endif
