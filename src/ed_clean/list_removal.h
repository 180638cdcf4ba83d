// The order in which listed directories are removed.
#ifndef EDCLEAN_ED_CLEAN_LIST_REMOVAL_H
#define EDCLEAN_ED_CLEAN_LIST_REMOVAL_H

namespace ed {

// Sorts paths in place into the order directories are removed in: deepest
// (most '/') first, equal depths in descending byte order, NULL last, so a
// directory comes after everything listed below it. O(n log n); without
// memory for the depths they are counted at every comparison instead.
void sort_for_removal(char **paths, int count);

}  // namespace ed

#endif
