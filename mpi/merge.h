// Sorted lists spread over the ranks, read at rank 0 as one: each rank
// sorts its own list, and rank 0 merges the runs, pulling each rank's run in
// chunks of bounded size, so that it holds at most a chunk per rank of the
// others' paths at any time.
#ifndef EDCLEAN_MPI_MERGE_H
#define EDCLEAN_MPI_MERGE_H

#include <functional>
#include <string_view>

#include "path_list.h"

namespace edmpi {

// A collective call. Every rank passes its list, sorted in `order`; rank 0
// may pass one more (extra) of its own. On rank 0 `each` receives every
// path of every list, in that order, each path NUL-ended just past its view.
void merge_lists(const PathList &mine, const PathList *extra, Order order,
                 const std::function<void(std::string_view)> &each);

}  // namespace edmpi

#endif
