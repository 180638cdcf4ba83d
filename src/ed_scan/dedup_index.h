// The de-duplication index of a path store the walk reports into: it appends
// a path unless the store holds it already. One walk never meets the same path twice, so a
// walk that starts on an empty store appends without looking; once the store
// holds paths from before, a hash index keeps the test O(1) rather than a
// linear search.
#ifndef EDCLEAN_ED_SCAN_DEDUP_INDEX_H
#define EDCLEAN_ED_SCAN_DEDUP_INDEX_H

#include <cstddef>
#include <cstdint>

#include "ed_scan/path_store.h"

namespace ed {

class DedupIndex {
public:
    explicit DedupIndex(PathStore &store) : store_(store) {}
    ~DedupIndex();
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
    struct Slot {
        uint32_t hash;
        uint32_t stored;  // index into the store + 1; 0 for a free slot
    };

    enum class Mode {
        Unchecked,  // this walk began on an empty store
        Indexed,    // slots_ covers the store
        Linear,     // no memory for an index: search the store
    };

    static Slot *new_slots(size_t n);
    void build_index();
    bool find(const char *path, size_t len, uint32_t hash) const;
    bool insert(uint32_t hash, size_t index);
    bool grow();
    void drop_index();
    bool held_linear(const char *path) const;

    PathStore &store_;
    Mode mode_ = Mode::Unchecked;
    Slot *slots_ = nullptr;
    size_t mask_ = 0;
    size_t used_ = 0;
};

}  // namespace ed

#endif
