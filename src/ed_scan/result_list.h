// A result list of the walk: an ed_strlist with a hash index beside it, so
// that "append unless already present" costs O(1) instead of a linear search.
#ifndef EDCLEAN_ED_SCAN_RESULT_LIST_H
#define EDCLEAN_ED_SCAN_RESULT_LIST_H

#include <cstddef>
#include <cstdint>

#include "edclean_module.h"

namespace ed {

class ResultList {
public:
    // Indexes what list already holds, so those paths count as present.
    explicit ResultList(ed_strlist *list);
    ~ResultList();
    ResultList(const ResultList &) = delete;
    ResultList &operator=(const ResultList &) = delete;

    // Appends a copy of path[0 .. len) (NUL at path[len]) unless the list
    // holds it already. A path that cannot be stored is left out.
    void add(const char *path, size_t len);

private:
    struct Slot {
        uint32_t hash;
        int32_t index;  // into list_->items; -1 for a free slot
    };

    bool find(const char *path, size_t len, uint32_t hash) const;
    bool insert(uint32_t hash, int32_t index);
    bool grow();
    void drop_index();

    ed_strlist *list_;
    Slot *slots_ = nullptr;  // NULL: no index, fall back to a linear search
    size_t mask_ = 0;
    size_t used_ = 0;
};

}  // namespace ed

#endif
