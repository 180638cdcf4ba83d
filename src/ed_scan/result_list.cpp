/*
 * Appends paths to an ed_strlist without duplicates, with an open-addressing hash table of list
 * positions beside it. The constructor indexes the paths already present; add then looks a path
 * up, pushes it and records its position. When the table cannot be allocated or grown, add
 * searches the list itself instead. While the table is in use, a path pushed to the list by other
 * means is not seen as a duplicate.
 */
#include "ed_scan/result_list.h"

#include <cstring>

#include "common/alloc.h"

namespace {

uint32_t hash_bytes(const char *s, size_t n) {
    uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a
    for (size_t i = 0; i < n; i++) {
        h ^= static_cast<unsigned char>(s[i]);
        h *= 0x100000001b3ull;
    }
    return static_cast<uint32_t>(h ^ (h >> 32));
}

constexpr size_t kFirstSlots = 64;

}  // namespace

namespace ed {

ResultList::ResultList(ed_strlist *list) : list_(list) {
    // At least two slots per item, so the inserts below never have to grow the table: 100 items
    // give 256 slots.
    size_t want = kFirstSlots;
    while (want < static_cast<size_t>(list->count) * 2) want *= 2;
    slots_ = static_cast<Slot *>(mem_alloc(want * sizeof(Slot)));
    if (!slots_) return;
    mask_ = want - 1;
    for (size_t i = 0; i < want; i++) slots_[i].index = -1;
    for (int i = 0; i < list->count; i++) {
        const char *s = list->items[i];
        if (!s) continue;
        size_t n = std::strlen(s);
        uint32_t h = hash_bytes(s, n);
        if (!find(s, n, h)) insert(h, i);
    }
}

ResultList::~ResultList() { mem_free(slots_); }

void ResultList::drop_index() {
    mem_free(slots_);
    slots_ = nullptr;
}

bool ResultList::find(const char *path, size_t len, uint32_t hash) const {
    // The probe ends because insert keeps at least half the slots free, and a free slot proves
    // absence because entries are never removed singly.
    for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
        const Slot &s = slots_[i];
        if (s.index < 0) return false;
        if (s.hash != hash) continue;
        const char *held = list_->items[s.index];
        if (std::strncmp(held, path, len) == 0 && held[len] == '\0') return true;
    }
}

bool ResultList::insert(uint32_t hash, int32_t index) {
    // At most half the slots are used: of 64, the 32nd entry still fits and the 33rd doubles the
    // table first.
    if ((used_ + 1) * 2 > mask_ + 1 && !grow()) return false;
    size_t i = hash & mask_;
    while (slots_[i].index >= 0) i = (i + 1) & mask_;
    slots_[i] = Slot{hash, index};
    used_++;
    return true;
}

bool ResultList::grow() {
    size_t n = (mask_ + 1) * 2;
    Slot *bigger = static_cast<Slot *>(mem_alloc(n * sizeof(Slot)));
    if (!bigger) return false;
    for (size_t i = 0; i < n; i++) bigger[i].index = -1;
    for (size_t i = 0; i <= mask_; i++) {
        if (slots_[i].index < 0) continue;
        // The wider mask changes positions, so each is worked out again from the stored hash,
        // without rereading the path.
        size_t j = slots_[i].hash & (n - 1);
        while (bigger[j].index >= 0) j = (j + 1) & (n - 1);
        bigger[j] = slots_[i];
    }
    mem_free(slots_);
    slots_ = bigger;
    mask_ = n - 1;
    return true;
}

void ResultList::add(const char *path, size_t len) {
    if (!slots_) {
        // Without an index the answer is the same, only slower.
        if (!ed_strlist_contains(list_, path)) ed_strlist_push(list_, path);
        return;
    }
    uint32_t h = hash_bytes(path, len);
    if (find(path, len, h)) return;
    if (ed_strlist_push(list_, path) != 0) return;
    // An index lacking this path would let it in twice, so it is dropped and later calls search
    // the list.
    if (!insert(h, list_->count - 1)) drop_index();
}

}  // namespace ed
