// The one open-addressing hash table of the library: a power-of-two array of
// (hash, key) slots, at most half full, probed linearly. A key is an index
// into storage its owner keeps (the table holds no strings), so the owner
// says through a callback which held keys are equal to what it looks for.
// The slots come from mem_map, zero-filled and returned to the kernel at once.
#ifndef EDCLEAN_COMMON_HASH_SLOTS_H
#define EDCLEAN_COMMON_HASH_SLOTS_H

#include <cstddef>
#include <cstdint>

#include "common/alloc.h"

namespace ed {

class HashSlots {
public:
    // first: the fewest slots an allocation makes (a power of two).
    explicit HashSlots(size_t first) : first_(first) {}
    ~HashSlots() { release(); }
    HashSlots(const HashSlots &) = delete;
    HashSlots &operator=(const HashSlots &) = delete;

    size_t size() const { return used_; }

    // Makes room for n keys in all without growing again; false (table
    // unchanged) when memory runs out.
    bool reserve(size_t n) {
        size_t want = slots_ ? mask_ + 1 : first_;
        while (want < n * 2) want *= 2;
        if (slots_ && want == mask_ + 1) return true;
        return rehash(want);
    }

    // The first held key with this hash for which same(key) is true, or -1.
    template <class Same>
    long find(uint32_t hash, Same same) const {
        if (used_ == 0) return -1;
        for (size_t i = hash & mask_; slots_[i].key1 != 0; i = (i + 1) & mask_) {
            size_t key = slots_[i].key1 - 1;
            if (slots_[i].hash == hash && same(key)) return static_cast<long>(key);
        }
        return -1;
    }

    // Holds key under hash, growing the table when it would pass half full;
    // false (table unchanged) when memory runs out or key does not fit.
    bool insert(uint32_t hash, size_t key) {
        if (key >= UINT32_MAX) return false;
        if ((used_ + 1) * 2 > (slots_ ? mask_ + 1 : 0) && !reserve(used_ + 1)) return false;
        size_t i = hash & mask_;
        while (slots_[i].key1 != 0) i = (i + 1) & mask_;
        slots_[i] = Slot{hash, static_cast<uint32_t>(key + 1)};
        used_++;
        return true;
    }

    // Forgets every key and frees the slots.
    void release() {
        if (slots_) mem_unmap(slots_, (mask_ + 1) * sizeof(Slot));
        slots_ = nullptr;
        mask_ = 0;
        used_ = 0;
    }

private:
    struct Slot {
        uint32_t hash;
        uint32_t key1;  // the key + 1; 0 for a free slot
    };

    // Moves every key into a new array of n slots.
    bool rehash(size_t n) {
        Slot *bigger = static_cast<Slot *>(mem_map(n * sizeof(Slot)));
        if (!bigger) return false;
        for (size_t i = 0; slots_ && i <= mask_; i++) {
            if (slots_[i].key1 == 0) continue;
            size_t j = slots_[i].hash & (n - 1);
            while (bigger[j].key1 != 0) j = (j + 1) & (n - 1);
            bigger[j] = slots_[i];
        }
        size_t used = used_;
        release();
        slots_ = bigger;
        mask_ = n - 1;
        used_ = used;
        return true;
    }

    Slot *slots_ = nullptr;
    size_t mask_ = 0;
    size_t used_ = 0;
    size_t first_;
};

}  // namespace ed

#endif
