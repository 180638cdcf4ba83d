// What a data store or a container engine writes at the top of the
// directory it owns: each known by a set of at least two markers, one of
// them a file the store itself writes, so that a user's folder that merely
// holds a "config" or a "wal" is not taken for one.
#ifndef EDCLEAN_PROTECT_DATA_STORES_H
#define EDCLEAN_PROTECT_DATA_STORES_H

#include "protect/dir_view.h"

namespace edp {

constexpr const char *kDataStoreCode = "data_store";

// The reason the directory v shows is a store's, kept whole ("PostgreSQL
// data directory"), or nullptr.
const char *data_store_of(const DirView &v);

}  // namespace edp

#endif
