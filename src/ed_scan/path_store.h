// Where a walk keeps the paths it reports.
#ifndef EDCLEAN_ED_SCAN_PATH_STORE_H
#define EDCLEAN_ED_SCAN_PATH_STORE_H

#include <cstddef>
#include <cstring>

#include "common/podvec.h"
#include "edclean_module.h"

namespace ed {

class PathStore {
public:
    virtual ~PathStore() = default;
    // Stores a copy of path[0 .. len) (NUL at path[len]); false when memory
    // runs out, leaving the store as it was.
    virtual bool append(const char *path, size_t len) = 0;
    virtual size_t size() const = 0;
    // The i-th path, or NULL for a hole (a host's list may hold NULLs).
    virtual const char *at(size_t i) const = 0;
};

// The caller's ed_strlist: each path a heap copy of its own.
class StrlistStore final : public PathStore {
public:
    explicit StrlistStore(ed_strlist *list) : list_(list) {}
    bool append(const char *path, size_t) override { return ed_strlist_push(list_, path) == 0; }
    size_t size() const override { return static_cast<size_t>(list_->count); }
    const char *at(size_t i) const override { return list_->items[i]; }

private:
    ed_strlist *list_;
};

// Paths packed one after another in a few large blocks: a path costs its
// bytes and a pointer, which keeps a large scan's memory close to the size
// of the document it becomes.
class ArenaStore final : public PathStore {
public:
    ArenaStore() = default;
    ~ArenaStore() override;
    ArenaStore(const ArenaStore &) = delete;
    ArenaStore &operator=(const ArenaStore &) = delete;

    bool append(const char *path, size_t len) override;
    size_t size() const override { return count_; }
    // Valid until release_lookup().
    const char *at(size_t i) const override { return paths_[i]; }

    // Forgets the path appended last (there is one).
    void drop_last();

    // Frees the table behind at() once nothing looks paths up any more; the
    // paths themselves stay, for for_each.
    void release_lookup() { paths_.free_all(); }

    // Calls f(path, len) for every path in order.
    template <class F>
    void for_each(F f) const {
        for (size_t b = 0; b < blocks_.size(); b++) {
            const Block &blk = blocks_[b];
            for (size_t pos = 0; pos < blk.used;) {
                size_t len = std::strlen(blk.data + pos);
                f(blk.data + pos, len);
                pos += len + 1;
            }
        }
    }

private:
    struct Block {
        char *data;
        size_t used;
        size_t size;
    };
    PodVec<Block> blocks_;
    PodVec<const char *> paths_;
    size_t count_ = 0;
};

}  // namespace ed

#endif
