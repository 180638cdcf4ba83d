// A result list of the walk: a path store with a hash index beside it, so
// that "append unless already present" costs O(1) instead of a linear search.
#ifndef EDCLEAN_ED_SCAN_RESULT_LIST_H
#define EDCLEAN_ED_SCAN_RESULT_LIST_H

#include <cstddef>
#include <cstdint>

#include "ed_scan/path_store.h"

namespace ed {

class ResultList {
public:
    // Indexes what the store already holds, so those paths count as present.
    explicit ResultList(PathStore &store);
    ~ResultList();
    ResultList(const ResultList &) = delete;
    ResultList &operator=(const ResultList &) = delete;

    // Appends a copy of path[0 .. len) (NUL at path[len]) unless the store
    // holds it already. A path that cannot be stored is left out.
    void add(const char *path, size_t len);

    PathStore &store() { return store_; }

private:
    struct Slot {
        uint32_t hash;
        uint32_t stored;  // index into the store + 1; 0 for a free slot
    };

    static Slot *new_slots(size_t n);
    bool find(const char *path, size_t len, uint32_t hash) const;
    bool insert(uint32_t hash, size_t index);
    bool grow();
    void drop_index();
    bool held_linear(const char *path) const;

    PathStore &store_;
    Slot *slots_ = nullptr;  // NULL: no index, fall back to a linear search
    size_t mask_ = 0;
    size_t used_ = 0;
};

}  // namespace ed

#endif
