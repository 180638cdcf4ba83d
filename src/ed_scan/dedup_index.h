// The de-duplication index of a path store the walk reports into: it appends
// a path unless the store holds it already. One walk never meets the same path twice, so a
// walk that starts on an empty store appends without looking; once the store
// holds paths from before, a hash index keeps the test O(1) rather than a
// linear search.
#ifndef EDCLEAN_ED_SCAN_DEDUP_INDEX_H
#define EDCLEAN_ED_SCAN_DEDUP_INDEX_H

#include <cstddef>
#include <cstdint>

#include "common/hash_slots.h"
#include "ed_scan/path_store.h"

namespace ed {

class DedupIndex {
public:
    explicit DedupIndex(PathStore &store);
    DedupIndex(const DedupIndex &) = delete;
    DedupIndex &operator=(const DedupIndex &) = delete;

    // Call before each walk that adds to the store: indexes what it already
    // holds, so those paths count as present.
    void begin_walk();

    // Appends a copy of path[0 .. len) (NUL at path[len]) unless the store
    // holds it already. A path that cannot be stored is left out. Returns
    // whether the store holds the path now.
    bool add(const char *path, size_t len);

private:
    enum class Mode {
        Unchecked,  // this walk began on an empty store
        Indexed,    // index_ covers the store
        Linear,     // no memory for an index: search the store
    };

    void build_index();
    bool held(const char *path, size_t len, uint32_t hash) const;
    void drop_index();
    bool held_linear(const char *path) const;

    PathStore &store_;
    HashSlots index_;  // keys: indexes into the store
    Mode mode_ = Mode::Unchecked;
};

}  // namespace ed

#endif
